// Killing from the process view, against real child processes.
#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "support/sleeping_child.hpp"
#ifndef _WIN32
#include "support/zombie_child.hpp"
#endif
#include "tui/fold.hpp"
#include "tui/kill.hpp"
#include "tui/keys.hpp"
#include "unit/tui/app_fixture.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::ch;
using test::key;

bool process_kill_success(const TelemetryEvent& event)
{
    return std::get<TelemetryEvent::ProcessKill>(event.value).success;
}

TEST(KillFromTheProcessView, XThenYEndsTheSelectedProcess)
{
    auto child = test::SleepingChild::start();
    test::AppFixture fixture;
    fixture.app.snapshot.processes = {child.row};
    for (auto k : {ch('p'), ch('x')}) tui::handle_key(fixture.app, k);
    ASSERT_TRUE(fixture.app.pending_kill.has_value());
    fixture.events();

    tui::handle_key(fixture.app, ch('Y'));
    EXPECT_EQ(fixture.app.status_message,
              "Killed " + test::kSleeperName + " (PID " + std::to_string(child.row.pid) + ")");
    EXPECT_FALSE(fixture.app.pending_kill.has_value());
    EXPECT_TRUE(child.process.wait_for_exit(20s));
    auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(process_kill_success(events[0]));

    // The status line stays until a key reaches the general handling.
    tui::handle_key(fixture.app, ch('j'));
    EXPECT_FALSE(fixture.app.status_message.has_value());
}

TEST(KillFromTheProcessView, AProcessThatEndedMeanwhileIsReported)
{
    auto child = test::SleepingChild::start();
    test::AppFixture fixture;
    fixture.app.snapshot.processes = {child.row};
    for (auto k : {ch('p'), ch('x')}) tui::handle_key(fixture.app, k);
    child.process.terminate_and_reap();
    fixture.events();

    tui::handle_key(fixture.app, ch('y'));
    ASSERT_TRUE(fixture.app.status_message.has_value());
#ifdef _WIN32
    EXPECT_TRUE(fixture.app.status_message->starts_with("Failed to kill " + test::kSleeperName +
                                                        ": Process had already ended: "))
        << *fixture.app.status_message;
#else
    // Not "Access denied or process not found: No such process".
    EXPECT_EQ(*fixture.app.status_message,
              "Failed to kill " + test::kSleeperName + ": Process had already ended: " + system_error_text(ESRCH))
        << *fixture.app.status_message;
#endif
    auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(process_kill_success(events[0]));
}

#ifndef _WIN32
// A process asked about while it ran, that ended before the answer and waits
// for a parent that never reaps it, had ended as much as a reaped one.
TEST(KillFromTheProcessView, AProcessThatEndedMeanwhileAndWaitsToBeReapedIsReportedAsEnded)
{
    auto child = test::UnreapedChild::start();
    test::AppFixture fixture;
    fixture.app.snapshot.processes = {child.row};
    for (auto k : {ch('p'), ch('x')}) tui::handle_key(fixture.app, k);
    ASSERT_TRUE(fixture.app.pending_kill.has_value());
    child.end();

    tui::handle_key(fixture.app, ch('y'));
    EXPECT_EQ(fixture.app.status_message,
              "Failed to kill sleep: Process had already ended: " + system_error_text(ESRCH));
}

// What no kill ends is not offered: no question, the reason instead.
TEST(KillFromTheProcessView, AKernelThreadIsNotOffered)
{
    auto kthreadd = test::sampled_entry(2);
    if (!kthreadd || kthreadd->name != "kthreadd") GTEST_SKIP() << "no kernel threads in sight (a PID namespace)";
    test::AppFixture fixture;
    ProcessStats row = test::process(kthreadd->pid, kthreadd->name);
    row.start_time = kthreadd->start_time;
    fixture.app.snapshot.processes = {row};
    for (auto k : {ch('p'), ch('x')}) tui::handle_key(fixture.app, k);
    EXPECT_FALSE(fixture.app.pending_kill.has_value());
    EXPECT_EQ(fixture.app.status_message, "kthreadd (PID 2): Kernel threads cannot be ended");

    // Nor in a list: only what a kill can end is asked about.
    auto child = test::SleepingChild::start();
    fixture.app.snapshot.processes = {row, child.row};
    for (ProcessStats& p : fixture.app.snapshot.processes) p.category = ProcessCategory::Watch;
    for (auto k : {ch('4'), ch('X')}) tui::handle_key(fixture.app, k);
    ASSERT_TRUE(fixture.app.pending_kill.has_value());
    const auto* list = std::get_if<model::PendingKill::List>(&fixture.app.pending_kill->target);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].process_id, child.row.pid);
    tui::handle_key(fixture.app, ch('y'));
    EXPECT_EQ(fixture.app.status_message, "Killed 1 process");
    EXPECT_TRUE(child.process.wait_for_exit(20s));

    // Nor under a name it has dropped since (a kernel worker names the work
    // it does): it is still that thread, not one that ended.
    ProcessStats renamed = row;
    renamed.name = "kthreadd-was";
    renamed.category = ProcessCategory::None;
    fixture.app.snapshot.processes = {renamed};
    fixture.app.view_filter = model::ViewFilter::All;
    fixture.app.selection = 0;
    tui::handle_key(fixture.app, ch('x'));
    EXPECT_FALSE(fixture.app.pending_kill.has_value());
    EXPECT_EQ(fixture.app.status_message, "kthreadd-was (PID 2): Kernel threads cannot be ended");
    for (auto k : {ch('/'), ch('k'), ch('t'), key(term::KeyCode::Enter), ch('X')}) tui::handle_key(fixture.app, k);
    EXPECT_FALSE(fixture.app.pending_kill.has_value());
    EXPECT_EQ(fixture.app.status_message, "kthreadd-was (PID 2): Kernel threads cannot be ended");
}
#endif

// Told to end and not ended yet is no failure the program knows of; every
// other outcome says what it is.
TEST(KillFromTheProcessView, TheStatusLineSaysNoMoreThanIsKnown)
{
    using Stage = platform::KillFailure::Stage;
    const tui::KillEntry entry{4242, "stubborn", 7};
    const struct {
        std::optional<platform::KillFailure> failure;
        std::string status;
    } cases[] = {
        {std::nullopt, "Killed stubborn (PID 4242)"},
        {platform::KillFailure{Stage::Lingering, std::string(platform::kStillRunning)},
         "stubborn (PID 4242): Told to end, but it has not ended yet"},
        {platform::KillFailure{Stage::Ended, "gone"}, "Failed to kill stubborn: Process had already ended: gone"},
        {platform::KillFailure{Stage::Refused, std::string(platform::kOwnProcessRefusal)},
         "Failed to kill stubborn: Velto does not end itself or a process it runs under or needs"},
    };
    for (const auto& c : cases) EXPECT_EQ(tui::single_kill_status(entry, c.failure), c.status);
}

TEST(KillFromTheProcessView, RefusingVeltoItselfSaysSoWithoutAnAccessPrefix)
{
    auto self = test::sampled_entry(static_cast<std::uint32_t>(platform::current_process_id()));
    ASSERT_TRUE(self.has_value());
    test::AppFixture fixture;
    ProcessStats me = test::process(self->pid, self->name);
    me.start_time = self->start_time;
    fixture.app.snapshot.processes = {me};
    for (auto k : {ch('p'), ch('x'), ch('y')}) tui::handle_key(fixture.app, k);

    EXPECT_EQ(fixture.app.status_message,
              "Failed to kill " + self->name + ": Velto does not end itself or a process it runs under or needs");
}

TEST(KillFromTheProcessView, AGroupRowKillsEveryMember)
{
    test::SleepingChild children[] = {test::SleepingChild::start(), test::SleepingChild::start(),
                                      test::SleepingChild::start()};
    test::AppFixture fixture;
    for (auto& child : children) fixture.app.snapshot.processes.push_back(child.row);
    for (auto k : {ch('p'), ch('t'), ch('x'), ch('y')}) tui::handle_key(fixture.app, k);

    EXPECT_EQ(fixture.app.status_message, "Killed all 3 processes");
    for (auto& child : children) EXPECT_TRUE(child.process.wait_for_exit(20s));
    auto events = fixture.events();
    ASSERT_EQ(events.size(), 2u) << "panel_switch, then one process_kill for the whole group";
    EXPECT_TRUE(process_kill_success(events[1]));
}

TEST(KillFromTheProcessView, KillAllMatchingCountsFailuresAndSparesVelto)
{
    test::SleepingChild children[] = {test::SleepingChild::start(), test::SleepingChild::start()};
    auto self = test::sampled_entry(static_cast<std::uint32_t>(platform::current_process_id()));
    ASSERT_TRUE(self.has_value());

    test::AppFixture fixture;
    for (auto& child : children) fixture.app.snapshot.processes.push_back(child.row);
    ProcessStats me = test::process(self->pid, self->name);
    me.start_time = self->start_time;
    fixture.app.snapshot.processes.push_back(me);
    for (ProcessStats& p : fixture.app.snapshot.processes) p.category = ProcessCategory::Watch;
    // The watch filter narrows the list to all three; X kills only a narrowed list.
    for (auto k : {ch('p'), ch('4'), ch('X'), ch('y')}) tui::handle_key(fixture.app, k);

    // The failure is named with its cause.
    EXPECT_EQ(fixture.app.status_message, "Killed 2/3 (1 failed): " + self->name + " (PID " +
                                              std::to_string(self->pid) +
                                              "): Velto does not end itself or a process it runs under or needs");
    for (auto& child : children) EXPECT_TRUE(child.process.wait_for_exit(20s));
    auto events = fixture.events();
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(process_kill_success(events.back()));
}

// The selected process ended while the user looked: "x" on its row, which
// stays marked as ended, says so and asks about nothing; "X" leaves it out.
TEST(KillFromTheProcessView, AnEndedRowSaysItHasEndedAndIsNeverAsked)
{
    test::AppFixture fixture;
    tui::FoldState fold;
    Snapshot before;
    before.processes = {test::process(11, "alpha", 300), test::process(12, "qkchurn621", 200),
                        test::process(13, "qkchurn648", 100)};
    tui::apply_snapshot(fixture.app, before, fold);
    for (auto k : {ch('p'), ch('j')}) tui::handle_key(fixture.app, k);
    Snapshot after;
    after.processes = {test::process(11, "alpha", 300), test::process(13, "qkchurn648", 100)};
    tui::apply_snapshot(fixture.app, after, fold);

    tui::handle_key(fixture.app, ch('x'));
    EXPECT_FALSE(fixture.app.pending_kill.has_value());
    EXPECT_EQ(fixture.app.status_message, "qkchurn621 (PID 12) has ended: there is nothing to kill");

    fixture.app.search_query = "qk"; // narrowed: "X" may kill every row but the ended one
    tui::handle_key(fixture.app, ch('X'));
    ASSERT_TRUE(fixture.app.pending_kill.has_value());
    const auto& entries = std::get<tui::PendingKill::List>(fixture.app.pending_kill->target).entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].process_id, 13u);
}

} // namespace
} // namespace velto
