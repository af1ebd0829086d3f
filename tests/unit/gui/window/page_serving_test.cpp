// Serving the page on our own scheme, and the other pure parts of the shell:
// the link rule, the saved window state, the snapshot forwarder.
#include <gtest/gtest.h>

#include <set>

#include "shared/app_context.hpp"
#include "bridge/forwarder.hpp"
#include "support/temp_dir.hpp"
#include "window/link_rule.hpp"
#include "window/page_server.hpp"
#include "window/window_state.hpp"

namespace velto::gui {
namespace {

// Builds the app context for a test; a failed build is recorded as a non-fatal failure with its
// full error text, and a default AppContext is returned so the test goes on instead of calling
// value() on an error.
AppContext context()
{
    auto c = build_app_context();
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().full());
    return c.ok() ? std::move(c).value() : AppContext{};
}

// Collects each piece of text that starts right after an occurrence of `before` and runs up to the
// next `end`; for example `<style nonce="ab">` with before `<style nonce="` and end `"` gives
// "ab". With no `end` after it, find yields npos and substr takes the rest of the text.
std::vector<std::string> nonces_in(const std::string& text, std::string_view before, char end)
{
    std::vector<std::string> found;
    // Each search resumes one character past the previous match, so overlapping occurrences are
    // found too.
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const std::size_t start = at + before.size();
        found.push_back(text.substr(start, text.find(end, start) - start));
    }
    return found;
}

TEST(AppContext, ComesFromTheManifestAndTheBuildsPolicy)
{
    const AppContext c = context();
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Velto \u2014 system monitor");
    EXPECT_EQ(c.window.min_width, 900);
    EXPECT_EQ(c.window.min_height, 600);
    EXPECT_EQ(c.page_path, "/index.html");
    EXPECT_EQ(c.bridge_global, "veltoBridge");
    // The built policy already carries at least one sha256 source before any page is served.
    EXPECT_NE(c.content_security_policy.find("'sha256-"), std::string::npos);

    // A manifest without a version field fails with this exact message, here with an empty JSON
    // object as the second input.
    auto broken = parse_app_context(R"({"product_name":"Velto"})", "{}");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message(), "manifest: missing `version`");
}

TEST(PageServer, EveryAnswerHasItsOwnNoncesInPageAndPolicy)
{
    std::uint64_t counter = 1000;
    // The nonce source is a counter starting at 1000, so each call gives a new number and no two
    // answers can share a nonce.
    const PageServer server(context(), assets::page, [&] { return counter++; });
    const SchemeAnswer first = server.answer("GET", "/index.html");
    const SchemeAnswer second = server.answer("GET", "/index.html");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
    // The placeholder text must not survive in the served body.
    EXPECT_EQ(first.body.find("VELTO_STYLE_NONCE"), std::string::npos);

    // Nonces from the page's style tags and from the policy's 'nonce-' sources; equal vectors mean
    // the same values in the same order.
    const auto page_nonces = nonces_in(first.body, "<style nonce=\"", '"');
    const auto policy_nonces = nonces_in(first.content_security_policy, "'nonce-", '\'');
    ASSERT_EQ(page_nonces.size(), 2u);
    EXPECT_EQ(page_nonces, policy_nonces);
    EXPECT_NE(page_nonces[0], page_nonces[1]);
    const auto again = nonces_in(second.body, "<style nonce=\"", '"');
    // The second answer must not reuse the first answer's first nonce.
    EXPECT_TRUE(std::set<std::string>(again.begin(), again.end()).count(page_nonces[0]) == 0);

    // The nonces go into style-src, the hashes stay as built.
    EXPECT_NE(first.content_security_policy.find("style-src 'self' 'unsafe-inline' 'nonce-"), std::string::npos);
    EXPECT_NE(first.content_security_policy.find("style-src-attr 'unsafe-inline';"), std::string::npos);
    // The sha256 sources are the same in both answers: only the nonces change from one answer to
    // the next.
    EXPECT_EQ(nonces_in(first.content_security_policy, "'sha256-", '\''),
              nonces_in(second.content_security_policy, "'sha256-", '\''));
}

TEST(PageServer, FontsOnlyByTheirListedNamesAndNothingElse)
{
    // A constant nonce source is enough here, since font answers carry no policy.
    const PageServer server(context(), assets::page, [] { return 7u; });
    const SchemeAnswer font = server.answer("GET", "/fonts/jetbrains-mono/JetBrainsMono-Regular.ttf");
    EXPECT_EQ(font.status, 200);
    EXPECT_EQ(font.content_type, "font/ttf");
    // More than 10000 bytes, so the real font file is served and not a short placeholder.
    EXPECT_GT(font.body.size(), 10000u);
    EXPECT_TRUE(font.content_security_policy.empty());

    // Each path must give 404: the root, a near-miss page name, an unlisted font file, a path
    // climbing out with "..", the font folder itself and an unknown page, so only exact listed
    // names are served.
    for (const char* path : {"/", "/index.htm", "/fonts/jetbrains-mono/JetBrainsMono-Thin.ttf",
                             "/fonts/jetbrains-mono/../../../../etc/passwd", "/fonts/jetbrains-mono/", "/manual.html"})
        EXPECT_EQ(server.answer("GET", path).status, 404) << path;
    // A wrong method on a servable path also gives 404.
    EXPECT_EQ(server.answer("POST", "/index.html").status, 404);
}

// What every backend sends: the same reason phrase and headers for an
// answer, whichever web engine carries it.
TEST(PageServer, AnswersCarryOneSetOfHeadersAndReasonsOnEveryBackend)
{
    const PageServer server(context(), assets::page, [] { return 7u; });
    // The query and fragment are stripped before matching, so this still serves the page with its
    // policy header.
    const SchemeAnswer page = server.answer("GET", "/index.html?tab=gpu#top");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(response_headers(page), (HeaderList{{"Content-Type", "text/html; charset=utf-8"},
                                                  {"Content-Security-Policy", page.content_security_policy},
                                                  {"Cache-Control", "no-store"}}));
    // The reverse case: a listed name inside the query does not make an unknown path match.
    const SchemeAnswer missing = server.answer("GET", "/nothing?index.html");
    EXPECT_EQ(missing.status, 404);
    // A not-found answer is plain text and carries no policy header.
    EXPECT_EQ(response_headers(missing),
              (HeaderList{{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}}));

    // Reason phrases are checked for 405 and 500 too, statuses no answer above produces.
    const std::pair<int, std::string_view> reasons[] = {
        {200, "OK"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {500, "Internal Server Error"}};
    for (const auto& [status, reason] : reasons) EXPECT_EQ(reason_phrase(status), reason) << status;
}

TEST(PolicyWithNonces, AddsToTheNamedDirectiveOnly)
{
    // Each number is appended as 'nonce-N' to the directive whose name matches exactly, so
    // "style-src-attr" is left alone though it begins with "style-src"; {1, 22} adds 'nonce-1'
    // 'nonce-22'.
    EXPECT_EQ(policy_with_nonces("default-src 'self'; style-src-attr 'x'; style-src 'y'", "style-src", {1, 22}),
              "default-src 'self'; style-src-attr 'x'; style-src 'y' 'nonce-1' 'nonce-22'");
    // With no nonces the policy comes back unchanged.
    EXPECT_EQ(policy_with_nonces("style-src 'y'", "style-src", {}), "style-src 'y'");
}

TEST(LinkRule, WebMailAndPhoneAddressesOnly)
{
    // The pattern needs a scheme, at least one word character, and then at least one more
    // character of any kind.
    const LinkRule rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    for (const char* ok : {"https://example.org", "http://a.b", "mailto:me@x.org", "tel:123"})
        EXPECT_TRUE(rule.allows(ok)) << ok;
    for (const char* no :
         {"https://", "https://x", "C:\\Windows\\system32", "file:///etc/passwd", "javascript:alert(1)",
          " https://example.org", "ftp://example.org", "velto://localhost/index.html"})
        EXPECT_FALSE(rule.allows(no)) << no;
}

// The pattern's \w takes the letters and numbers of every script, and its "."
// any character but a line break, as a Perl-like engine over Unicode text does.
TEST(LinkRule, WordsAreUnicodeLettersAndNumbersAndLineBreaksEndTheAddress)
{
    const LinkRule rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    // A Latin letter with an accent, an Arabic-Indic digit, a Roman numeral and a superscript two
    // all count as word characters; after one, any character, even an emoji or the control byte
    // 0x01, fills the final part.
    for (const char* ok : {"https://\u00fcx", "https://\u0663x", "https://\u2160x", "https://\u00b2x",
                           "https://x\U0001F600", "https://x\x01", "mailto:\u00e9t\u00e9@x"})
        EXPECT_TRUE(rule.allows(ok)) << ok;
    // Refused: a lone letter with nothing after it; a line break of any kind (LF, CR, VT, FF, NEL,
    // LS, PS) as the character that must follow; a combining mark, U+203F, an ideographic space or
    // an emoji right after the scheme; and bytes that are not valid UTF-8.
    for (const char* no :
         {"https://\u00fc", "https://x\n", "https://x\ny", "https://x\r", "tel:1\r", "https://x\vy", "https://x\fy",
          "https://x\u0085", "https://\u2028x", "https://x\u2029", "https://\u0301x", "https://\u203fx",
          "https://\u3000x", "https://\U0001F600x", "https://x\xff", "https://\xc3x"})
        EXPECT_FALSE(rule.allows(no)) << no;
}

TEST(WindowState, KeepsOtherWindowsAndIgnoresABrokenFile)
{
    velto::test::TempDir dir;
    const auto file = dir / "app/.window-state.json";
    // No file yet, so nothing is loaded.
    EXPECT_FALSE(load_window_state(file, "main").has_value());

    // The file already holds another window's entry, which saving "main" must keep.
    dir.write("app/.window-state.json", R"({"other":{"x":1,"y":2,"width":3,"height":4}})");
    const WindowState main{-10, 20, 1200, 700, true, false, true, false};
    ASSERT_TRUE(save_window_state(file, "main", main).ok());
    EXPECT_EQ(load_window_state(file, "main"), main);
    const auto other = load_window_state(file, "other");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->width, 3);
    // The other entry has no visible field yet loads as visible, so a missing field takes its
    // default.
    EXPECT_TRUE(other->visible);

    // A file that is not JSON loads as nothing rather than failing.
    dir.write("app/.window-state.json", "{not json");
    EXPECT_FALSE(load_window_state(file, "main").has_value());
    ASSERT_TRUE(save_window_state(file, "main", main).ok()); // a broken file is replaced, not a reason to fail
    EXPECT_EQ(load_window_state(file, "main"), main);
}

TEST(Forwarder, StoresEmitsAndDrawsEverySnapshotInOrder)
{
    auto [tx, rx] = make_channel<Snapshot>();
    // The latest-snapshot store is shared with the forwarder, which overwrites it with each
    // snapshot it takes.
    auto latest = std::make_shared<Guarded<Snapshot>>(Snapshot{});
    // Settings with the tray switched off, put in place from inside the emit callback below.
    UserSettings no_tray;
    no_tray.enable_tray = false;
    auto settings = std::make_shared<Guarded<UserSettings>>(UserSettings{});
    std::vector<std::string> emitted;
    std::vector<std::string> drawn;

    for (const char* host : {"first", "second", "third"}) {
        Snapshot s;
        s.hostname = host;
        // The page's plugin dock lists what the sampler polls.
        if (std::string_view(host) == "second")
            s.plugins = {PluginStatus{"gpu-fan", "GPU fan curve", std::nullopt, PluginState::Running}};
        // All three snapshots are queued before forwarding starts.
        tx.send(s);
    }
    settings->set(UserSettings{});
    {
        // The sender is moved into a local that dies at the closing brace, so once the three
        // queued snapshots are drained the channel is closed and forward_snapshots returns to the
        // test.
        auto sender = std::move(tx); // the sampler's end goes away after three
    }
    int seen = 0;
    // Everything forward_snapshots uses is passed in one aggregate: the receiver, the shared
    // stores, a page feed, a callback taking each snapshot as JSON and one drawing it with the
    // current settings.
    forward_snapshots({std::move(rx), latest, settings, std::make_shared<PageFeed>(),
                       [&](std::string json) {
                           emitted.push_back(json);
                           // Switched off after the second: the third is not drawn.
                           if (++seen == 2) settings->set(no_tray);
                       },
                       [&](const Snapshot& s, const UserSettings&) { drawn.push_back(s.hostname); }});
    // Every snapshot is emitted, including the ones not drawn.
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_NE(emitted[0].find(R"("hostname":"first")"), std::string::npos);
    EXPECT_NE(emitted[2].find(R"("hostname":"third")"), std::string::npos);
    // A snapshot without plugins still ends with an empty plugins array.
    EXPECT_TRUE(emitted[0].ends_with(R"("hostname":"first","plugins":[]})")) << emitted[0];
    // Only the plugin's display name and lowercase state appear; its first string and its empty
    // optional are not in the JSON.
    EXPECT_TRUE(emitted[1].ends_with(R"("plugins":[{"name":"GPU fan curve","state":"running"}]})")) << emitted[1];
    // Only the first is drawn: the settings switch during the second emit already stops the
    // second's drawing, so drawing reads the settings after that snapshot's emit.
    EXPECT_EQ(drawn, (std::vector<std::string>{"first"}));
    // The store holds the last snapshot whether or not it was drawn.
    EXPECT_EQ(latest->copy().hostname, "third");
}

} // namespace
} // namespace velto::gui
