#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/canned_server.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/release.hpp"

namespace velto {
namespace {

using test::CannedAnswer;

// A releases API on loopback answering the latest-release path.
class ReleasesApi {
public:
    explicit ReleasesApi(CannedAnswer answer)
    {
        server_.answer(kLatestReleasePath, std::move(answer));
        server_.start();
    }
    ReleasesApi(int status, std::string body) : ReleasesApi(CannedAnswer(status, std::move(body))) {}

    std::string base() const { return server_.url(); }
    test::SeenRequest last_request()
    {
        const std::vector<test::SeenRequest> seen = server_.requests();
        return seen.empty() ? test::SeenRequest{} : seen.back();
    }

private:
    test::CannedServer server_;
};

std::string release_json(const std::string& tag, const std::string& body_member = R"(,"body":"Fixes.")")
{
    return R"({"url":"x","tag_name":")" + tag + R"(","html_url":"https://example.invalid/releases/)" + tag + "\"" +
           body_member + R"(,"assets":[{"name":"velto.zip","size":1}],"draft":false})";
}

TEST(ReleaseCheck, AsksForTheLatestReleaseAndComparesVersions)
{
    ReleasesApi api(200, release_json("v1.6.0", R"(,"body":"\r\n  Faster sampling.\n\n")"));
    auto info = check_latest_release(api.base());
    ASSERT_TRUE(info.ok()) << info.error().full();
    EXPECT_EQ(*info,
              (UpdateInfo{"1.5.1", "1.6.0", true, "https://example.invalid/releases/v1.6.0", "Faster sampling."}));

    test::SeenRequest request = api.last_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/repos/marenost/velto/releases/latest");
    EXPECT_EQ(request.headers["user-agent"], "velto/1.5.1 (+https://github.com/marenost/velto)");
    EXPECT_EQ(request.headers["accept"], "application/vnd.github+json");
}

TEST(ReleaseCheck, SameOrOlderReleaseIsNotNewer)
{
    for (const char* tag : {"v1.5.1", "v1.4.9", "1.5.1-rc.1"}) {
        ReleasesApi api(200, release_json(tag));
        auto info = check_latest_release(api.base());
        ASSERT_TRUE(info.ok()) << tag << ": " << info.error().full();
        EXPECT_FALSE(info->is_newer) << tag;
        EXPECT_EQ(info->notes, "Fixes.");
    }
}

TEST(ReleaseCheck, EachFailureHasItsOwnOutermostMessage)
{
    struct Case {
        const char* what;
        int status;
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {"not found", 404, R"({"message":"Not Found"})", "GitHub Releases API request failed"},
        {"rate limited", 403, release_json("v9.0.0"), "GitHub Releases API request failed"},
        {"server error", 500, "", "GitHub Releases API request failed"},
        {"not JSON", 200, "<html>maintenance</html>", "parsing GitHub release JSON"},
        {"null body", 200, release_json("v1.6.0", R"(,"body":null)"), "parsing GitHub release JSON"},
        {"no html_url", 200, R"({"tag_name":"v1.6.0"})", "parsing GitHub release JSON"},
        {"trailing text", 200, release_json("v1.6.0") + " x", "parsing GitHub release JSON"},
        {"one-part tag", 200, release_json("2"), "could not parse versions: 1.5.1 vs 2"},
        {"nightly", 200, release_json("nightly"), "could not parse versions: 1.5.1 vs nightly"},
        {"capital V", 200, release_json("V1.6.0"), "could not parse versions: 1.5.1 vs V1.6.0"},
    };
    for (const Case& c : cases) {
        ReleasesApi api(c.status, c.body);
        auto info = check_latest_release(api.base());
        ASSERT_FALSE(info.ok()) << c.what;
        EXPECT_EQ(info.error().message(), c.message) << c.what;
    }
}

TEST(ReleaseCheck, FailuresKeepTheirCause)
{
    auto refused = check_latest_release("http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "GitHub Releases API request failed");
    EXPECT_GE(refused.error().chain().size(), 2u) << "the HTTP client's error is the cause";

    ReleasesApi missing(404, "{}");
    auto not_found = check_latest_release(missing.base());
    ASSERT_FALSE(not_found.ok());
    EXPECT_NE(not_found.error().full().find("404"), std::string::npos) << not_found.error().full();

    ReleasesApi wrong(200, R"("v1.6.0")");
    auto wrong_type = check_latest_release(wrong.base());
    ASSERT_FALSE(wrong_type.ok());
    EXPECT_EQ(wrong_type.error().full(),
              "parsing GitHub release JSON: invalid type: string \"v1.6.0\", expected struct Release");

    ReleasesApi nightly(200, release_json("nightly"));
    auto unparsable = check_latest_release(nightly.base());
    ASSERT_FALSE(unparsable.ok());
    EXPECT_EQ(unparsable.error().chain().size(), 1u) << "the version error has no cause";
}

TEST(ReleaseCheck, TheEnvironmentNamesAnotherApiBase)
{
    {
        test::ScopedEnv unset(kReleasesApiVariable, std::nullopt);
        EXPECT_EQ(releases_api_base(), kReleasesApiBase);
    }
    {
        test::ScopedEnv empty(kReleasesApiVariable, "");
        EXPECT_EQ(releases_api_base(), kReleasesApiBase);
    }
    ReleasesApi api(200, release_json("v9.0.0"));
    test::ScopedEnv local(kReleasesApiVariable, api.base());
    auto info = check_latest_release();
    ASSERT_TRUE(info.ok()) << info.error().full();
    EXPECT_EQ(info->latest, "9.0.0");
}

TEST(ReleaseCheck, ABodyCutShortFailsWhileReading)
{
    // Promises more than it sends, then drops the connection.
    const std::string opening = R"({"tag_name":)";
    ReleasesApi api(CannedAnswer(200, opening + std::string(1000 - opening.size(), ' ')).cut_after(opening.size()));
    auto info = check_latest_release(api.base());
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().message(), "reading GitHub response body");
}

// Given a minute: a busy machine may take longer than the check's own
// time-out for ten mebibytes over loopback.
TEST(ReleaseCheck, AnswersAreCappedAtTenMebibytes)
{
    const std::string json = release_json("v1.6.0");
    std::string exactly_at_cap = json + std::string(kReleaseBodyLimit - json.size(), ' ');
    ASSERT_EQ(exactly_at_cap.size(), 10u * 1024 * 1024);
    {
        ReleasesApi api(200, exactly_at_cap);
        auto info = check_latest_release(api.base(), std::chrono::minutes(1));
        ASSERT_TRUE(info.ok()) << info.error().full();
        EXPECT_EQ(info->latest, "1.6.0");
    }
    {
        ReleasesApi api(200, exactly_at_cap + " ");
        auto info = check_latest_release(api.base(), std::chrono::minutes(1));
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(info.error().message(), "reading GitHub response body");
        EXPECT_EQ(info.error().full(), "reading GitHub response body: response body is larger than 10485760 bytes");
    }
}

TEST(ReleaseCheck, InvalidUtf8InTheAnswerIsReplaced)
{
    ReleasesApi api(200, release_json("v1.6.0", ",\"body\":\"caf\xe9 notes\""));
    auto info = check_latest_release(api.base());
    ASSERT_TRUE(info.ok()) << info.error().full();
    EXPECT_EQ(info->notes, "caf\xEF\xBF\xBD notes");
}

TEST(ReleaseJson, ReadsTheThreeKeysStrictly)
{
    auto full = parse_release(R"({"body":"b","html_url":"u","extra":{"x":[1,2]},"tag_name":"v1"})");
    ASSERT_TRUE(full.ok()) << full.error().full();
    EXPECT_EQ(full->tag_name, "v1");
    EXPECT_EQ(full->html_url, "u");
    EXPECT_EQ(full->body, "b");

    auto without_body = parse_release(R"({"tag_name":"v1","html_url":"u"})");
    ASSERT_TRUE(without_body.ok());
    EXPECT_EQ(without_body->body, "");

    struct Case {
        const char* json;
        const char* message;
    };
    const Case failures[] = {
        {R"({"tag_name":"v1","html_url":"u","body":null})", "invalid type: null, expected a string"},
        {R"({"tag_name":"v1","html_url":"u","tag_name":"v2"})", "duplicate field `tag_name`"},
        {R"({"tag_name":"v1"})", "missing field `html_url`"},
        {R"({"tag_name":1,"html_url":"u"})", "invalid type: integer `1`, expected a string"},
        {R"([])", "invalid length 0, expected struct Release with 3 elements"},
    };
    for (const Case& c : failures) {
        auto release = parse_release(c.json);
        ASSERT_FALSE(release.ok()) << c.json;
        EXPECT_EQ(release.error().message(), c.message) << c.json;
    }
}

TEST(ReleaseVersions, ParseVersionTable)
{
    struct Case {
        const char* text;
        std::optional<Version> expected;
    };
    const Case cases[] = {
        {"1.5.1", Version{1, 5, 1}},
        {"1.10.0", Version{1, 10, 0}},
        {"2.0", Version{2, 0, 0}},
        {"1.6.0-beta.1", Version{1, 6, 0}},
        {"1.6.0+build.7", Version{1, 6, 0}},
        {"1.6-rc.1", Version{1, 6, 0}},
        {"1.2.3.4", Version{1, 2, 3}},
        {"1.2.3.x", Version{1, 2, 3}},
        {"01.002.0003", Version{1, 2, 3}},
        {"4294967295.0.0", Version{4294967295u, 0, 0}},
        {"2", std::nullopt},
        {"", std::nullopt},
        {"1.2.", std::nullopt},
        {"1..2", std::nullopt},
        {".1.2", std::nullopt},
        {"1.2.x", std::nullopt},
        {"V1.6.0", std::nullopt},
        {"v1.6.0", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"4294967296.0.0", std::nullopt},
        {"1.2.99999999999999999999", std::nullopt},
        {"١.٢.٣", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ReleaseVersions, ComparisonTable)
{
    struct Case {
        const char* tag;
        const char* latest;
        bool is_newer;
    };
    const Case cases[] = {
        {"v1.6.0", "1.6.0", true},
        {"v1.5.1", "1.5.1", false},
        {"v1.4.9", "1.4.9", false},
        {"1.10.0", "1.10.0", true},
        {"v2.0", "2.0", true},
        {"v1.5.2", "1.5.2", true},
        {"v1.5.0", "1.5.0", false},
        {"v0.99.99", "0.99.99", false},
        {"1.6.0-beta.1", "1.6.0-beta.1", true},
        {"1.6.0+build.7", "1.6.0+build.7", true},
        {"1.5.1-rc.1", "1.5.1-rc.1", false},
        {"vv1.6", "1.6", true},
        {"v1.5", "1.5", false},
        {"1.5.1.9", "1.5.1.9", false},
    };
    for (const Case& c : cases) {
        auto info = update_info_for("1.5.1", Release{c.tag, "u", ""});
        ASSERT_TRUE(info.ok()) << c.tag << ": " << info.error().full();
        EXPECT_EQ(info->latest, c.latest) << c.tag;
        EXPECT_EQ(info->is_newer, c.is_newer) << c.tag;
    }
    auto bare_v = update_info_for("1.5.1", Release{"vvv", "u", ""});
    ASSERT_FALSE(bare_v.ok());
    EXPECT_EQ(bare_v.error().message(), "could not parse versions: 1.5.1 vs ");
}

TEST(ReleaseNotes, TrimmedAndCutAtSixHundredCharacters)
{
    auto notes_of = [](const std::string& body) {
        return update_info_for("1.5.1", Release{"v1.6.0", "u", body})->notes;
    };
    auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    EXPECT_EQ(notes_of(""), "");
    EXPECT_EQ(notes_of(" \t\n\u3000\u00a0Notes\u2028\r\n"), "Notes") << "Unicode white space at both ends";
    EXPECT_EQ(notes_of(repeat("a", 600)), repeat("a", 600));
    EXPECT_EQ(notes_of("\n  " + repeat("a", 600) + "  \n"), repeat("a", 600));
    EXPECT_EQ(notes_of(repeat("a", 601)), repeat("a", 600) + "…");
    EXPECT_EQ(notes_of(repeat("€", 600)), repeat("€", 600)) << "characters, not bytes";
    EXPECT_EQ(notes_of(repeat("€", 601)), repeat("€", 600) + "…");
    EXPECT_EQ(notes_of(repeat("😀", 700)), repeat("😀", 600) + "…");
    EXPECT_EQ(notes_of(repeat("a", 599) + " b"), repeat("a", 599) + " …") << "the cut text is not trimmed again";
}

// Every failure names its cause, and the log keeps it at Info level.
TEST(ReleaseCheck, FailuresAreLoggedWithTheirCause)
{
    struct Case {
        const char* what;
        int status;
        std::string body;
        const char* starts; // the whole error's beginning
    };
    const Case cases[] = {
        {"server error", 500, "", "GitHub Releases API request failed: "},
        {"not JSON", 200, "<html>maintenance</html>", "parsing GitHub release JSON: "},
    };
    for (const Case& c : cases) {
        log::ScopedCapture logs;
        ReleasesApi api(c.status, c.body);
        auto info = check_latest_release(api.base());
        ASSERT_FALSE(info.ok()) << c.what;
        const std::string full = info.error().full();
        EXPECT_TRUE(full.starts_with(c.starts) && full.size() > std::string_view(c.starts).size()) << full;
        EXPECT_EQ(logs.texts("velto::telemetry", log::Level::Info),
                  std::vector<std::string>{"The release check failed: " + full})
            << c.what;
    }
    log::ScopedCapture logs;
    auto offline = check_latest_release("http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(logs.texts("velto::telemetry", log::Level::Info),
              std::vector<std::string>{"The release check failed: " + offline.error().full()});
}
} // namespace
} // namespace velto
