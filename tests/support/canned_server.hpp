#pragma once
// A loopback HTTP server on 127.0.0.1 and a free port that gives canned
// answers by path, for the HTTP client's tests on both systems: on Linux it
// is cpp-httplib (LocalServer), on Windows a small Winsock server of its own
// (a thread for each connection). Register answers, then start().

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/gate.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#else
#include "support/local_server.hpp"
#endif

namespace velto::test {

#ifdef _WIN32
// A TCP socket bound to 127.0.0.1 and a free port, which `port` receives.
inline SOCKET bind_loopback(int& port)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}
#endif

struct CannedAnswer {
    explicit CannedAnswer(int status_code = 200, std::string body_text = "")
        : status(status_code), body(std::move(body_text))
    {}
    // Sent in chunks, its size known only at its end (no Content-Length).
    CannedAnswer& streamed()
    {
        declare_length = false;
        return *this;
    }
    // A wait before the answer's head.
    CannedAnswer& delayed(std::chrono::milliseconds wait)
    {
        head_delay = wait;
        return *this;
    }
    // A wait after the body's first `bytes` bytes.
    CannedAnswer& stalled_after(std::size_t bytes, std::chrono::milliseconds wait)
    {
        split = bytes;
        body_delay = wait;
        return *this;
    }
    // The body's length declared in full, but the connection closed after
    // its first `bytes` bytes.
    CannedAnswer& cut_after(std::size_t bytes)
    {
        cut = bytes;
        return *this;
    }
    // Held until the gate opens (or its time limit passes), before the head.
    CannedAnswer& held_by(Gate& gate)
    {
        hold = &gate;
        return *this;
    }
    // Held until the gate opens (or its time limit passes), after the body's
    // first `bytes` bytes.
    CannedAnswer& stalled_by(Gate& gate, std::size_t bytes)
    {
        split = bytes;
        body_hold = &gate;
        return *this;
    }
    CannedAnswer& redirect_to(std::string where)
    {
        location = std::move(where);
        return *this;
    }

    int status;
    std::string body;
    bool declare_length = true;
    std::chrono::milliseconds head_delay{0};
    std::size_t split = 0;
    std::chrono::milliseconds body_delay{0};
    std::size_t cut = std::string::npos;
    Gate* hold = nullptr;
    Gate* body_hold = nullptr;
    std::string location;
};

struct SeenRequest {
    std::string method;
    std::string path;
    std::string body;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
};

class CannedServer {
public:
    using Responder = std::function<CannedAnswer(const SeenRequest&)>;

private:
    // Declared before the server, so they outlive the thread that answers.
    std::map<std::string, CannedAnswer> answers_;
    Responder responder_;
    std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    int port_ = 0;

public:
    CannedServer() = default;
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    // Also while the server runs: the next request to `path` gets it.
    void answer(const std::string& path, CannedAnswer answer)
    {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }

    // Every request is answered with what `responder` makes of it, in place
    // of the answers by path; set before start(). It runs on the server's
    // threads, one for each request under way.
    void answer_with(Responder responder) { responder_ = std::move(responder); }

    std::vector<SeenRequest> requests()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Unknown paths are answered with 404.
    CannedAnswer answer_for(const SeenRequest& request)
    {
        if (responder_) return responder_(request);
        const std::string& path = request.path;
        std::lock_guard lock(mutex_);
        const auto found = answers_.find(path);
        return found == answers_.end() ? CannedAnswer(404) : found->second;
    }

    void record(SeenRequest request)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(request));
    }

#ifndef _WIN32
    void start()
    {
        const auto handle = [this](const httplib::Request& in, httplib::Response& out) {
            SeenRequest seen{in.method, in.path, in.body, {}};
            for (const auto& [name, value] : in.headers) {
                std::string lower = name;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                seen.headers[lower] = value;
            }
            // Shared by the providers below, which outlive this call.
            const auto canned = std::make_shared<const CannedAnswer>(answer_for(seen));
            record(std::move(seen));
            if (canned->hold) canned->hold->wait();
            std::this_thread::sleep_for(canned->head_delay);
            out.status = canned->status;
            if (!canned->location.empty()) out.set_header("Location", canned->location);
            if (canned->split == 0 && canned->declare_length && canned->cut == std::string::npos) {
                out.set_content(canned->body, "application/json");
                return;
            }
            // In pieces of at most 64 KiB, as a server streams what it makes.
            const auto provide = [canned](std::size_t offset, httplib::DataSink& sink) {
                const std::string_view body = std::string_view(canned->body).substr(0, canned->cut);
                if (offset >= body.size()) {
                    if (canned->cut != std::string::npos) return false; // drops the connection
                    sink.done();
                    return true;
                }
                const bool first_part = offset == 0 && canned->split > 0;
                const std::size_t size = first_part ? std::min(canned->split, body.size())
                                                    : std::min<std::size_t>(65536, body.size() - offset);
                if (!sink.write(body.data() + offset, size)) return false;
                if (first_part) {
                    std::this_thread::sleep_for(canned->body_delay);
                    if (canned->body_hold) canned->body_hold->wait();
                }
                return true;
            };
            if (canned->declare_length)
                out.set_content_provider(canned->body.size(), "application/json",
                                         [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            else
                out.set_chunked_content_provider("application/json", provide);
        };
        server_.server().Get(".*", handle);
        server_.server().Post(".*", handle);
        server_.start();
        const std::string base = server_.url();
        port_ = std::stoi(base.substr(base.rfind(':') + 1));
    }

private:
    LocalServer server_;
#else
    ~CannedServer()
    {
        stop_ = true;
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        if (thread_.joinable()) thread_.join();
        for (std::thread& connection : connections_) connection.join();
        WSACleanup();
    }

    void start()
    {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = bind_loopback(port_);
        listen(listener_, 8);
        thread_ = std::thread([this] { serve(); });
    }

private:
    static bool send_all(SOCKET s, const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one request (head, then as many body bytes as it declares).
    static bool read_request(SOCKET s, SeenRequest& request)
    {
        std::string bytes;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos) {
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string head = bytes.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const std::size_t space = first.find(' ');
        request.method = first.substr(0, space);
        request.path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
        // The path without its query, as the Linux server reports it.
        request.path = request.path.substr(0, request.path.find('?'));
        while (line_end != std::string::npos) {
            const std::size_t next = head.find("\r\n", line_end + 2);
            const std::string line = head.substr(line_end + 2, next - line_end - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const std::size_t value = line.find_first_not_of(' ', colon + 1);
                request.headers[name] = value == std::string::npos ? "" : line.substr(value);
            }
            line_end = next;
        }
        request.body = bytes.substr(head_end + 4);
        const auto declared = request.headers.find("content-length");
        const std::size_t length = declared == request.headers.end() ? 0 : std::stoul(declared->second);
        while (request.body.size() < length) {
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // In chunks of at most 64 KiB, as a server streams what it makes; false
    // once the client is gone.
    static bool send_chunked(SOCKET s, std::string_view bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            const std::string_view piece = bytes.substr(at, 65536);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            if (!send_all(s, size + std::string(piece) + "\r\n")) return false;
        }
        return true;
    }

    // Each connection on a thread of its own, so that an answer held back
    // does not hold up the requests after it.
    void serve()
    {
        while (!stop_) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            connections_.emplace_back([this, client] { serve_connection(client); });
        }
    }

    void serve_connection(SOCKET client)
    {
        // A client that stops reading a long answer must not keep its
        // thread beyond the limit.
        const DWORD send_limit_ms = 5000;
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_limit_ms),
                   sizeof send_limit_ms);
        SeenRequest request;
        if (read_request(client, request)) {
            const CannedAnswer canned = answer_for(request);
            record(std::move(request));
            if (canned.hold) canned.hold->wait();
            std::this_thread::sleep_for(canned.head_delay);
            std::string head = "HTTP/1.1 " + std::to_string(canned.status) + " Canned\r\n";
            head += "Content-Type: application/json\r\nConnection: close\r\n";
            if (!canned.location.empty()) head += "Location: " + canned.location + "\r\n";
            head += canned.declare_length ? "Content-Length: " + std::to_string(canned.body.size()) + "\r\n"
                                          : std::string("Transfer-Encoding: chunked\r\n");
            send_all(client, head + "\r\n");
            const std::string_view body = std::string_view(canned.body).substr(0, canned.cut);
            const std::size_t split = std::min(canned.split, body.size());
            const std::string_view parts[] = {body.substr(0, split), body.substr(split)};
            bool sending = true;
            for (const std::string_view part : parts) {
                if (sending && !part.empty())
                    sending = canned.declare_length ? send_all(client, std::string(part)) : send_chunked(client, part);
                if (sending && part.data() == body.data() && split > 0) {
                    std::this_thread::sleep_for(canned.body_delay);
                    if (canned.body_hold) canned.body_hold->wait();
                }
            }
            if (sending && !canned.declare_length) send_all(client, "0\r\n\r\n");
        }
        shutdown(client, SD_SEND);
        closesocket(client);
    }

    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_; // touched by the accepting thread alone until it ends
#endif
};

#ifdef _WIN32
// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline int closed_loopback_port()
{
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    int port = 0;
    closesocket(bind_loopback(port));
    WSACleanup();
    return port;
}
#else
inline int closed_loopback_port() { return closed_local_port(); }
#endif

} // namespace velto::test
