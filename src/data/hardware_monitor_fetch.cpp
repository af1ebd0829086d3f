/*
 * Builds the monitor's request address, performs one bounded GET through the platform HTTP layer,
 * and parses the reply into a sensor tree. fetch_lhm_tree chains these steps, and only a
 * successful body reaches the parser, so each error carries the context of the step that failed.
 */
#include "data/hardware_monitor_fetch.hpp"

#include <string_view>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "platform/http.hpp"

namespace velto {

std::string lhm_request_url(const std::string& configured_url)
{
    std::string_view base = configured_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + "/data.json";
}

Result<std::string> fetch_lhm_body(const std::string& request_url, std::size_t max_body)
{
    platform::http::Request request;
    request.url = request_url;
    request.timeout = kLhmTimeout;
    request.body_limit = max_body;
    platform::http::Response response = platform::http::perform(request);
    switch (response.outcome) {
    case platform::http::Response::Outcome::Ok: return lossy_utf8(response.body);
    case platform::http::Response::Outcome::RequestFailed:
        return Error(response.error).context(fmt::format("Failed to connect to LHM at {}", request_url));
    // BodyFailed leaves the switch and ends in the read-failure error below.
    case platform::http::Response::Outcome::BodyFailed: break;
    }
    return Error(response.error).context("Failed to read LHM response body");
}

Result<LhmNode> fetch_lhm_tree(const std::string& configured_url, std::size_t max_body)
{
    auto body = fetch_lhm_body(lhm_request_url(configured_url), max_body);
    if (!body) return std::move(body).error();
    return parse_lhm_tree(*body).context("Failed to parse LHM JSON response");
}

} // namespace velto
