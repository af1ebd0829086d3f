// The release check on its own thread, against a local releases API.
#include <gtest/gtest.h>

#include "support/canned_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "tui/update_checker.hpp"

namespace velto {
namespace {

using Kind = tui::UpdateState::Kind;

tui::UpdateState wait_until_finished(const tui::UpdateChecker& checker)
{
    (void)test::wait_until([&] { return checker.state().kind != Kind::Checking; });
    return checker.state();
}

TEST(UpdateChecker, OneCheckAtATimeThenItsResult)
{
    test::CannedServer api;
    test::Gate gate;
    api.answer(kLatestReleasePath,
               test::CannedAnswer(200, R"({"tag_name":"v9.9.9","html_url":"https://example.invalid/r","body":"New."})")
                   .held_by(gate));
    api.start();
    test::ScopedEnv base(kReleasesApiVariable, api.url());

    tui::UpdateChecker checker;
    EXPECT_EQ(checker.state().kind, Kind::Idle);
    tui::start_update_check(checker);
    tui::start_update_check(checker); // still checking: no second request
    EXPECT_EQ(checker.state().kind, Kind::Checking);
    ASSERT_TRUE(gate.wait_for_waiters(1));
    gate.open();

    auto done = wait_until_finished(checker);
    ASSERT_EQ(done.kind, Kind::Done);
    EXPECT_TRUE(done.info.is_newer);
    EXPECT_EQ(done.info.latest, "9.9.9");
    EXPECT_EQ(api.requests().size(), 1u);

    // A new start drops the result and checks again.
    tui::start_update_check(checker);
    EXPECT_NE(checker.state().kind, Kind::Idle);
    EXPECT_EQ(wait_until_finished(checker).kind, Kind::Done);
    EXPECT_EQ(api.requests().size(), 2u);
}

TEST(UpdateChecker, AFailureKeepsItsCause)
{
    test::ScopedEnv base(kReleasesApiVariable, "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
    tui::UpdateChecker checker;
    tui::start_update_check(checker);
    auto failed = wait_until_finished(checker);
    ASSERT_EQ(failed.kind, Kind::Failed);
    // Below the outer message, the HTTP client's own words for the refusal.
    const std::string outer = "GitHub Releases API request failed: ";
    EXPECT_TRUE(failed.error.starts_with(outer) && failed.error.size() > outer.size()) << failed.error;
}

} // namespace
} // namespace velto
