// The HTTP client against a loopback server, on both systems.
#include <chrono>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http.hpp"
#include "support/canned_server.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using platform::http::Request;
using platform::http::Response;
using Outcome = Response::Outcome;
using test::CannedAnswer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

Response get(const std::string& url, std::optional<std::size_t> limit = 1024,
             std::chrono::milliseconds timeout = 5000ms)
{
    Request request;
    request.url = url;
    request.body_limit = limit;
    request.timeout = timeout;
    return platform::http::perform(request);
}

TEST(HttpClient, StatusAndBodyDecideTheOutcome)
{
    test::CannedServer server;
    const std::string small = R"({"ok":true})";
    const std::string exact(64, 'x');
    server.answer("/ok", CannedAnswer(200, small));
    server.answer("/exact", CannedAnswer(200, exact));
    server.answer("/declared-over", CannedAnswer(200, exact + "y"));
    server.answer("/streamed-over", CannedAnswer(200, exact + "y").streamed());
    server.answer("/streamed", CannedAnswer(200, exact).streamed());
    server.answer("/empty", CannedAnswer(204));
    server.answer("/not-found", CannedAnswer(404, "gone"));
    server.answer("/broken", CannedAnswer(500, R"({"error":1})"));
    server.answer("/moved", CannedAnswer(302).redirect_to("/ok"));
    server.start();

    struct Case {
        std::string path;
        Outcome outcome;
        long status;
        std::string body;
        std::string error; // empty: no error
    };
    const std::string too_large = "response body is larger than 64 bytes";
    const Case cases[] = {
        {"/ok", Outcome::Ok, 200, small, ""},
        {"/exact", Outcome::Ok, 200, exact, ""},
        {"/streamed", Outcome::Ok, 200, exact, ""},
        {"/empty", Outcome::Ok, 204, "", ""},
        {"/moved", Outcome::Ok, 200, small, ""},
        {"/declared-over", Outcome::BodyFailed, 200, "", too_large},
        {"/streamed-over", Outcome::BodyFailed, 200, "", too_large},
        // The same words on both systems, whichever client is underneath.
        {"/not-found", Outcome::RequestFailed, 404, "", "The requested URL returned error: 404"},
        {"/broken", Outcome::RequestFailed, 500, "", "The requested URL returned error: 500"},
        {"/unknown", Outcome::RequestFailed, 404, "", "The requested URL returned error: 404"},
    };
    for (const Case& c : cases) {
        const Response response = get(server.url(c.path), 64);
        EXPECT_EQ(response.outcome, c.outcome) << c.path << ": " << response.error;
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
        EXPECT_EQ(response.error, c.error) << c.path;
    }

    // The connection closed before the declared length: a failed body, not a short one.
    server.answer("/cut-short", CannedAnswer(200, exact).cut_after(10));
    for (const std::optional<std::size_t> limit : {std::optional<std::size_t>(64), std::optional<std::size_t>()}) {
        const Response cut = get(server.url("/cut-short"), limit);
        EXPECT_EQ(cut.outcome, Outcome::BodyFailed) << cut.error;
        EXPECT_EQ(cut.body, "");
        EXPECT_NE(cut.error, "");
    }

    const Response thrown_away = get(server.url("/ok"), std::nullopt);
    EXPECT_EQ(thrown_away.outcome, Outcome::Ok);
    EXPECT_THAT(thrown_away.body, IsEmpty()) << "without a limit the body is not kept";
}

TEST(HttpClient, SendsTheMethodTheHeadersAndTheBody)
{
    test::CannedServer server;
    server.answer("/post", CannedAnswer(200, "{}"));
    server.start();

    Request post;
    post.url = server.url("/post");
    post.headers = {"Content-Type: application/json", "User-Agent: velto/test"};
    post.post_body = R"({"events":[]})";
    EXPECT_EQ(platform::http::perform(post).outcome, Outcome::Ok);
    Request plain;
    plain.url = server.url("/post?x=1");
    plain.headers = {"Accept: application/vnd.github+json"};
    EXPECT_EQ(platform::http::perform(plain).outcome, Outcome::Ok);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, R"({"events":[]})");
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "velto/test");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(seen[1].headers.at("accept"), "application/vnd.github+json");
}

// The time-out covers the whole exchange: waiting for the head fails the
// request, a body that stalls after a good head fails the body. The server
// holds each answer until the request has ended, so it is the client's
// time-out that ends it, however slow the machine.
TEST(HttpClient, TheTimeOutCoversTheWholeExchange)
{
    constexpr auto kTimeout = 3000ms;
    struct Case {
        std::string path;
        CannedAnswer (*answer)(test::Gate&);
        Outcome outcome;
    };
    const Case cases[] = {
        {"/slow-head", [](test::Gate& g) { return CannedAnswer(200, "{}").held_by(g); }, Outcome::RequestFailed},
        {"/slow-body", [](test::Gate& g) { return CannedAnswer(200, std::string(32, 'x')).stalled_by(g, 8); },
         Outcome::BodyFailed},
        {"/slow-chunks",
         [](test::Gate& g) { return CannedAnswer(200, std::string(32, 'x')).streamed().stalled_by(g, 8); },
         Outcome::BodyFailed},
    };
    for (const Case& c : cases) {
        test::Gate gate;
        // A server each: the one on Windows answers one connection at a time.
        test::CannedServer server;
        server.answer(c.path, c.answer(gate));
        server.start();
        const auto started = std::chrono::steady_clock::now();
        const Response response = get(server.url(c.path), 1024, kTimeout);
        const auto took = std::chrono::steady_clock::now() - started;
        gate.open();
        EXPECT_EQ(response.outcome, c.outcome) << c.path << ": " << response.error;
        EXPECT_THAT(response.error, Not(IsEmpty())) << c.path;
        EXPECT_THAT(response.body, IsEmpty()) << c.path;
        EXPECT_GE(took, kTimeout - 50ms) << c.path;
    }
}

// Nothing listening, no usable address or a scheme other than http(s): the
// request fails with the client's own description, and quickly.
TEST(HttpClient, UnusableOrUnansweredAddressesFailTheRequest)
{
    const std::string port = std::to_string(test::closed_loopback_port());
    const std::string urls[] = {
        "http://127.0.0.1:" + port + "/data.json",
        "http://localhost:" + port + "/data.json",
        "https://127.0.0.1:" + port + "/",
        "",
        "not an address",
        "/data.json",
        "ftp://127.0.0.1:" + port + "/x",
        "http://127.0.0.1:99999/data.json",
    };
    for (const std::string& url : urls) {
        const auto started = std::chrono::steady_clock::now();
        const Response response = get(url);
        EXPECT_EQ(response.outcome, Outcome::RequestFailed) << url;
        EXPECT_EQ(response.status, 0) << url;
        EXPECT_THAT(response.error, Not(IsEmpty())) << url;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << url;
    }
}

} // namespace
} // namespace velto
