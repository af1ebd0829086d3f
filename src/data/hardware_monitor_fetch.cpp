#include "data/hardware_monitor_fetch.hpp"

#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/unicode.hpp"

namespace velto {
namespace {

struct Transfer {
    std::size_t max_body = kLhmMaxBodyBytes;
    std::string body;
    bool head_done = false;
    bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // An interim head (1xx) is followed by the real one.
    if (line.starts_with("HTTP/")) transfer->head_done = false;
    if (line == "\r\n" || line == "\n") transfer->head_done = true;
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer->head_done = true;
    if (bytes > transfer->max_body - transfer->body.size()) {
        transfer->too_large = true;
        return 0; // stops the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

void ensure_curl_initialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle()
    {
        if (curl) curl_easy_cleanup(curl);
    }
};

} // namespace

std::string lhm_request_url(const std::string& configured_url)
{
    std::string_view base = configured_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + "/data.json";
}

Result<std::string> fetch_lhm_body(const std::string& request_url, std::size_t max_body)
{
    const std::string connect_failed = fmt::format("Failed to connect to LHM at {}", request_url);
    ensure_curl_initialised();
    EasyHandle easy;
    if (!easy.curl) return Error("cannot create an HTTP request").context(connect_failed);

    Transfer transfer;
    transfer.max_body = max_body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* curl = easy.curl;
    curl_easy_setopt(curl, CURLOPT_URL, request_url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // The server speaks HTTP; nothing else (file:, ftp:, ...) is fetched
    // from a configured address.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kLhmTimeout.count()));
    // Signals cannot interrupt a thread of a multi-threaded program safely.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // A declared length above the cap is refused before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) return lossy_utf8(transfer.body);

    const std::string cause = error_text[0] ? error_text : curl_easy_strerror(code);
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return Error(fmt::format("response body is larger than {} bytes", max_body))
            .context("Failed to read LHM response body");
    if (code == CURLE_HTTP_RETURNED_ERROR || !transfer.head_done) return Error(cause).context(connect_failed);
    return Error(cause).context("Failed to read LHM response body");
}

Result<LhmNode> fetch_lhm_tree(const std::string& configured_url, std::size_t max_body)
{
    auto body = fetch_lhm_body(lhm_request_url(configured_url), max_body);
    if (!body) return std::move(body).error();
    return parse_lhm_tree(*body).context("Failed to parse LHM JSON response");
}

} // namespace velto
