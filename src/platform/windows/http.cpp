/*
 * Performs one HTTP or HTTPS GET or POST through WinHTTP under a single deadline for the whole
 * exchange, and fills a Response with the status, the body and an error text. perform splits the
 * URL and opens the session, connection and request handles; the local Handle closes each of them
 * on any return. It then adds the caller's headers. Before sending, before waiting for the
 * answer's head and before each body read, it sets the time-outs again to the time that is left. A
 * status of 400 or more ends the call with an error; past that point, outcome stays BodyFailed
 * until the whole body has arrived within the limit and the declared length.
 */
#include "platform/http.hpp"
#include "platform/windows/error_text.hpp"
#include "platform/windows/http_session.hpp"
#include "platform/windows/wide_text.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velto::platform::http {
namespace {

using Clock = std::chrono::steady_clock;

// The system's text for a WinHTTP or general error code, as UTF-8; the
// WinHTTP codes are described by winhttp.dll's own message table.
std::string error_text(DWORD code)
{
    // The lookup tries winhttp.dll's message table. Trailing dots and spaces are trimmed so that
    // the code can follow the text in brackets.
    std::string text = win::system_message(code, GetModuleHandleW(L"winhttp.dll")).value_or("");
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    if (text.empty()) {
        // With no text, a code within 999 above WINHTTP_ERROR_BASE is named as a WinHTTP error,
        // and any other code as the system's.
        const bool own = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_BASE + 999;
        return own ? fmt::format("WinHTTP error {}", code) : fmt::format("os error {}", code);
    }
    return fmt::format("{} (os error {})", text, code);
}

// Owns one WinHTTP handle, closes it with WinHttpCloseHandle when it goes, and cannot be copied.
struct Handle {
    HINTERNET h = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (h != nullptr) WinHttpCloseHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
};

// WinHTTP's time-outs are per step (resolve, connect, send, each receive);
// setting all of them to what is left before every step bounds the whole
// exchange, body included.
bool arm_time_out(HINTERNET request, Clock::time_point deadline)
{
    // Zero or less once the deadline has passed; the caller then reports a time-out and does not
    // start the step.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // Clamped to the largest int, because the time-outs are ints; a deadline far off gives
    // 2147483647 ms.
    const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
    // The wait for the answer's head has a time-out of its own.
    DWORD head = static_cast<DWORD>(ms);
    // Resolve, connect, send and receive all get the same remainder, and both calls must succeed.
    return WinHttpSetTimeouts(request, ms, ms, ms, ms) != FALSE &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head, sizeof head) != FALSE;
}

std::string time_out_text() { return error_text(ERROR_WINHTTP_TIMEOUT); }

std::string too_large_text(std::size_t limit) { return fmt::format("response body is larger than {} bytes", limit); }

} // namespace

Response perform(const Request& request)
{
    Response response;
    // One deadline covers every step below, so a slow step shortens the ones after it.
    const Clock::time_point deadline = Clock::now() + request.timeout;
    // Returns a copy of response with the error text set, keeping whatever status and outcome it
    // holds at that point.
    const auto fail = [&](DWORD code) {
        response.error = error_text(code);
        return response;
    };

    const std::wstring url = win::to_wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks WinHttpCrackUrl to point each part into `url` and give its length,
    // rather than copy it.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    // An empty URL is never passed to WinHttpCrackUrl; it is reported as an unrecognized scheme.
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return fail(url.empty() ? static_cast<DWORD>(ERROR_WINHTTP_UNRECOGNIZED_SCHEME) : GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    if (parts.dwHostNameLength == 0) return fail(ERROR_WINHTTP_INVALID_URL);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query string follows the path; a bare host with neither asks for "/".
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // No agent of our own: the callers' headers are the only ones added.
    Handle session(win::open_session(
        [](DWORD access) { return WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0); }));
    if (!session) return fail(GetLastError());
    Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connection) return fail(GetLastError());
    // Only https asks for TLS; the port from the URL, default or explicit, goes to the connection.
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    // Any post_body, an empty one included, makes the request a POST.
    Handle exchange(WinHttpOpenRequest(connection.h, request.post_body ? L"POST" : L"GET", path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!exchange) return fail(GetLastError());

    for (const std::string& line : request.headers) {
        const std::wstring header = win::to_wide(line);
        // ADD together with REPLACE puts the caller's value in place of a header of the same name
        // that is already set.
        if (!WinHttpAddRequestHeaders(exchange.h, header.c_str(), static_cast<DWORD>(header.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return fail(GetLastError());
    }

    if (!arm_time_out(exchange.h, deadline)) {
        response.error = time_out_text();
        return response;
    }
    void* body = request.post_body ? const_cast<char*>(request.post_body->data()) : WINHTTP_NO_REQUEST_DATA;
    const auto body_size = static_cast<DWORD>(request.post_body ? request.post_body->size() : 0);
    // The whole body goes with the send, its size given both as this part and as the total length.
    if (!WinHttpSendRequest(exchange.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0))
        return fail(GetLastError());
    // Set again after the send, so the wait for the head gets only what the send left.
    if (!arm_time_out(exchange.h, deadline)) {
        response.error = time_out_text();
        return response;
    }
    if (!WinHttpReceiveResponse(exchange.h, nullptr)) return fail(GetLastError());

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(exchange.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail(GetLastError());
    response.status = static_cast<long>(status);
    // Statuses from 400 up return before outcome is changed and before any of the body is read.
    if (status >= 400) {
        // Worded as the Linux client words it, so that a failure reads the same on both systems.
        response.error = fmt::format("The requested URL returned error: {}", status);
        return response;
    }

    // From here on the status was good: what fails is the body.
    response.outcome = Response::Outcome::BodyFailed;
    std::optional<std::uint64_t> declared_length;
    // Room for 31 characters and a NUL; a longer value makes the query fail, and the length stays
    // undeclared.
    wchar_t declared[32] = {};
    DWORD declared_size = sizeof declared;
    if (WinHttpQueryHeaders(exchange.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, declared,
                            &declared_size, WINHTTP_NO_HEADER_INDEX)) {
        const std::string digits = win::lossy_utf8(declared);
        std::uint64_t length = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        // A value is taken only when it is decimal digits from end to end; an empty or signed
        // value leaves the length undeclared.
        if (error == std::errc() && end == digits.data() + digits.size()) declared_length = length;
    }
    // A declared length above the limit is refused before any of the body is read.
    if (request.body_limit && declared_length && *declared_length > *request.body_limit) {
        response.error = too_large_text(*request.body_limit);
        return response;
    }

    // `chunk` is reused from one read to the next; `received` feeds the check against the declared
    // length after the loop.
    std::string chunk;
    std::uint64_t received = 0;
    for (;;) {
        if (!arm_time_out(exchange.h, deadline)) {
            response.body.clear();
            response.error = time_out_text();
            return response;
        }
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(exchange.h, &available)) {
            response.body.clear();
            return fail(GetLastError());
        }
        // No data available marks the end of the body.
        if (available == 0) break;
        chunk.resize(available);
        DWORD read = 0;
        if (!WinHttpReadData(exchange.h, chunk.data(), available, &read)) {
            response.body.clear();
            return fail(GetLastError());
        }
        if (read == 0) break;
        received += read;
        if (!request.body_limit) continue;
        // The check comes before the append, so the body never grows past the limit; with a limit
        // of 100 and 90 bytes held, a read of 20 fails.
        if (response.body.size() + read > *request.body_limit) {
            response.body.clear();
            response.error = too_large_text(*request.body_limit);
            return response;
        }
        response.body.append(chunk.data(), read);
    }
    // The system reports a connection closed before the declared end as the
    // body's end; a body cut short is no answer.
    if (declared_length && received < *declared_length) {
        response.body.clear();
        return fail(ERROR_WINHTTP_CONNECTION_ERROR);
    }
    response.outcome = Response::Outcome::Ok;
    return response;
}

} // namespace velto::platform::http
