#pragma once
// The small HTTP client of the telemetry post, the release check and the
// hardware-monitor request (libcurl on Linux, loaded with the first request;
// WinHTTP on Windows).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velto::platform::http {

struct Request {
    std::string url;
    // Complete header lines, e.g. "Accept: application/json".
    std::vector<std::string> headers;
    // A POST with this body when set, else a GET.
    std::optional<std::string> post_body;
    // For the whole exchange, body included.
    std::chrono::milliseconds timeout{5000};
    // Keep the answer's body, failing once it grows past this many bytes;
    // nothing means the body is read and thrown away.
    std::optional<std::size_t> body_limit;
};

struct Response {
    enum class Outcome {
        Ok,            // a status below 400 and the whole body
        RequestFailed, // no usable address, no connection, time-out before an answer, status 400 or more
        BodyFailed,    // a good status, then the body could not be read whole
    };
    Outcome outcome = Outcome::RequestFailed;
    long status = 0;
    std::string body;
    // The client's description of the failure.
    std::string error;
};

// Plain http:// and https:// only; redirects are followed.
Response perform(const Request& request);

} // namespace velto::platform::http
