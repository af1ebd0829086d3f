#include "core/http.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

namespace velto::http {
namespace {

void ensure_curl_initialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenSSL's error-string tables cost about a mebibyte of resident
        // memory for the life of the program, and curl reports its own texts;
        // the first initialisation decides, so it is done here before curl's.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

struct BodySink {
    std::string* body = nullptr;
    std::optional<std::size_t> limit;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (!sink->limit) return n;
    if (sink->body->size() + n > *sink->limit) {
        sink->too_large = true;
        return 0; // aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

Response perform(const Request& request)
{
    ensure_curl_initialised();
    Response response;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.error = "could not create an HTTP client";
        return response;
    }
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const std::string& line : request.headers) headers.reset(curl_slist_append(headers.release(), line.c_str()));
    if (request.post_body)
        // Without this curl may wait for a "100 Continue" that many servers never send.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));

    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink sink{&response.body, request.body_limit, false};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Signals would be unsafe in a program with many threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (request.body_limit)
        // A declared length above the limit is refused before any of the body is read.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.body_limit));
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.post_body->data());
    }

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);

    if (code == CURLE_OK) {
        response.outcome = Response::Outcome::Ok;
        return response;
    }
    response.body.clear();
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        response.outcome = Response::Outcome::BodyFailed;
        response.error = fmt::format("response body is larger than {} bytes", *request.body_limit);
        return response;
    }
    response.error = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    // A success status already arrived: what broke was the body.
    const bool had_good_status = code != CURLE_HTTP_RETURNED_ERROR && response.status >= 200 && response.status < 300;
    response.outcome = had_good_status ? Response::Outcome::BodyFailed : Response::Outcome::RequestFailed;
    return response;
}

} // namespace velto::http
