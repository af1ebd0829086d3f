#include "platform/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "core/error.hpp"
#include "platform/dynamic_library.hpp"

namespace velto::platform::http {
namespace {

// libcurl, and with it the TLS, Kerberos and LDAP libraries it needs, is
// loaded with the first request rather than at program start: most runs make
// none, and the loaded libraries' relocated data and start-up work alone hold
// several mebibytes resident.
struct Curl {
    DynamicLibrary library;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

Result<Curl> load_curl()
{
    auto library = DynamicLibrary::open("libcurl.so.4");
    if (!library) return std::move(library).error();
    Curl curl{std::move(*library)};
    const DynamicLibrary& l = curl.library;
    curl.easy_init = l.function<decltype(&curl_easy_init)>("curl_easy_init");
    curl.easy_cleanup = l.function<decltype(&curl_easy_cleanup)>("curl_easy_cleanup");
    curl.easy_setopt = l.function<decltype(&curl_easy_setopt)>("curl_easy_setopt");
    curl.easy_perform = l.function<decltype(&curl_easy_perform)>("curl_easy_perform");
    curl.easy_getinfo = l.function<decltype(&curl_easy_getinfo)>("curl_easy_getinfo");
    curl.easy_strerror = l.function<decltype(&curl_easy_strerror)>("curl_easy_strerror");
    curl.slist_append = l.function<decltype(&curl_slist_append)>("curl_slist_append");
    curl.slist_free_all = l.function<decltype(&curl_slist_free_all)>("curl_slist_free_all");
    const auto global_init = l.function<decltype(&curl_global_init)>("curl_global_init");
    if (!curl.easy_init || !curl.easy_cleanup || !curl.easy_setopt || !curl.easy_perform || !curl.easy_getinfo ||
        !curl.easy_strerror || !curl.slist_append || !curl.slist_free_all || !global_init)
        return Error("libcurl.so.4 lacks a function of the easy interface");
    // OpenSSL's error-string tables cost about a mebibyte of resident memory
    // for the life of the program, and curl reports its own texts; the first
    // initialisation decides, so it is done here before curl's. The lookup
    // goes through curl's own dependencies.
    if (const auto init_ssl = l.function<decltype(&OPENSSL_init_ssl)>("OPENSSL_init_ssl"))
        init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Error("libcurl could not be initialised");
    return curl;
}

// Loaded once and kept for the life of the program (never unloaded, so a
// request still running on a detached thread at exit keeps its code); a
// failure is kept too and reported by every request.
const Result<Curl>& curl_library()
{
    static const Result<Curl>* const loaded = new Result<Curl>(load_curl());
    return *loaded;
}

// Whether a request to `url` would find nothing listening: true only for a
// loopback host (`localhost`, 127.0.0.1, [::1]) whose every address refuses a
// TCP connection outright. The hardware monitor's default address is asked
// once per run, and on most machines nobody answers there; knowing that needs
// no HTTP client. Anything else, or any doubt, is left to libcurl.
bool loopback_port_refuses(std::string_view url)
{
    std::string_view rest;
    unsigned port = 0;
    for (const auto& [scheme, default_port] : {std::pair{std::string_view("http://"), 80u}, {"https://", 443u}}) {
        if (url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            rest = url.substr(scheme.size());
            port = default_port;
        }
    }
    if (port == 0) return false;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) return false;
        port = 0;
        for (const char d : digits) {
            if (d < '0' || d > '9') return false;
            port = port * 10 + static_cast<unsigned>(d - '0');
        }
        if (port == 0 || port > 65535) return false;
    }
    std::string lower(host);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool v4 = lower == "localhost" || lower == "127.0.0.1";
    const bool v6 = lower == "localhost" || lower == "[::1]";
    if (!v4 && !v6) return false;

    // Loopback answers a connection at once; a connect not settled within a
    // short wait is left to curl.
    const auto refused = [](const sockaddr* address, socklen_t length) {
        const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno == EAFNOSUPPORT;
        int error = ::connect(fd, address, length) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            socklen_t size = sizeof error;
            if (::poll(&wait, 1, 100) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = EINPROGRESS;
        }
        ::close(fd);
        return error == ECONNREFUSED || error == EADDRNOTAVAIL || error == ENETUNREACH;
    };
    if (v4) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!refused(reinterpret_cast<const sockaddr*>(&a), sizeof a)) return false;
    }
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        if (!refused(reinterpret_cast<const sockaddr*>(&a), sizeof a)) return false;
    }
    return true;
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
    const Curl* api;
    void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct HeaderListDeleter {
    const Curl* api;
    void operator()(curl_slist* l) const { api->slist_free_all(l); }
};

} // namespace

Response perform(const Request& request)
{
    Response response;
    if (loopback_port_refuses(request.url)) {
        response.error = "Connection refused: nothing listens at " + request.url;
        return response;
    }
    const Result<Curl>& loaded = curl_library();
    if (!loaded) {
        response.error = "the HTTP client library could not be loaded: " + loaded.error().message();
        return response;
    }
    const Curl& api = *loaded;
    std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init(), CurlDeleter{&api});
    if (!curl) {
        response.error = "could not create an HTTP client";
        return response;
    }
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, HeaderListDeleter> headers(nullptr, HeaderListDeleter{&api});
    for (const std::string& line : request.headers) headers.reset(api.slist_append(headers.release(), line.c_str()));
    if (request.post_body)
        // Without this curl may wait for a "100 Continue" that many servers never send.
        headers.reset(api.slist_append(headers.release(), "Expect:"));

    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink sink{&response.body, request.body_limit, false};

    api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Signals would be unsafe in a program with many threads.
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    api.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (request.body_limit)
        // A declared length above the limit is refused before any of the body is read.
        api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.body_limit));
    if (headers) api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.post_body) {
        api.easy_setopt(c, CURLOPT_POST, 1L);
        api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
        api.easy_setopt(c, CURLOPT_POSTFIELDS, request.post_body->data());
    }

    const CURLcode code = api.easy_perform(c);
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);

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
    response.error = error_buffer[0] ? error_buffer : api.easy_strerror(code);
    // A success status already arrived: what broke was the body.
    const bool had_good_status = code != CURLE_HTTP_RETURNED_ERROR && response.status >= 200 && response.status < 300;
    response.outcome = had_good_status ? Response::Outcome::BodyFailed : Response::Outcome::RequestFailed;
    return response;
}

} // namespace velto::platform::http
