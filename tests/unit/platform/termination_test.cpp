// The clean-up on the program's end: one place, a fixed order of steps, and
// then the end the program would have had.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/termination.hpp"

#ifdef _WIN32
#include "platform/windows/termination_events.hpp"
#else
#include <unistd.h>
#endif

namespace velto::platform {
namespace {

// What the clean-ups did, for the test on this thread: no allocation, as in
// a signal handler.
char g_trace[64];
std::atomic<std::size_t> g_traced{0};
#ifndef _WIN32
// Told on standard error too, in the new process of a death test.
bool g_tell = false;
#endif

void trace(char step, Ending ending) noexcept
{
    const std::size_t at = g_traced.fetch_add(2);
    if (at + 1 >= sizeof g_trace) return;
    g_trace[at] = step;
    g_trace[at + 1] = static_cast<char>('0' + static_cast<int>(ending));
#ifndef _WIN32
    if (!g_tell) return;
    const char line[] = {step, static_cast<char>('0' + static_cast<int>(ending)), '\n'};
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line);
#endif
}

void restore(Ending ending) noexcept { trace('r', ending); }
void end_groups(Ending ending) noexcept { trace('g', ending); }
void remove_folder(Ending ending) noexcept { trace('f', ending); }
void undo(Ending ending) noexcept { trace('u', ending); }
void other_undo(Ending ending) noexcept { trace('o', ending); }

std::string traced() { return {g_trace, std::min(g_traced.load(), sizeof g_trace)}; }

// Added last step first, and twice over for one of them.
void add_every_step()
{
    add_termination_cleanup(CleanupStep::UndoStep, undo);
    add_termination_cleanup(CleanupStep::RemoveTrayFolder, remove_folder);
    add_termination_cleanup(CleanupStep::EndChildGroups, end_groups);
    add_termination_cleanup(CleanupStep::RestoreTerminal, restore);
    add_termination_cleanup(CleanupStep::RestoreTerminal, restore);
}

void remove_every_step()
{
    remove_termination_cleanup(CleanupStep::UndoStep, undo);
    remove_termination_cleanup(CleanupStep::RemoveTrayFolder, remove_folder);
    remove_termination_cleanup(CleanupStep::EndChildGroups, end_groups);
    remove_termination_cleanup(CleanupStep::RestoreTerminal, restore);
}

TEST(Termination, CleanupsRunStepByStepWhateverOrderTheyCameIn)
{
    add_every_step();
    ASSERT_TRUE(add_termination_cleanup(CleanupStep::UndoStep, other_undo));
    g_traced = 0;
    run_termination_cleanups(Ending::Request);
    EXPECT_EQ(traced(), "r1g1f1u1o1");

    remove_termination_cleanup(CleanupStep::UndoStep, undo);
    remove_termination_cleanup(CleanupStep::RemoveTrayFolder, remove_folder);
    g_traced = 0;
    run_termination_cleanups(Ending::ConsoleGone);
    EXPECT_EQ(traced(), "r2g2o2") << "removed ones are gone";

    remove_every_step();
    remove_termination_cleanup(CleanupStep::UndoStep, other_undo);
    g_traced = 0;
    run_termination_cleanups(Ending::Crash);
    EXPECT_EQ(traced(), "");
}

TEST(Termination, AStepTakesFourCleanups)
{
    void (*const cleanups[])(Ending) noexcept = {undo, other_undo, restore, end_groups};
    for (const auto cleanup : cleanups) EXPECT_TRUE(add_termination_cleanup(CleanupStep::UndoStep, cleanup));
    EXPECT_FALSE(add_termination_cleanup(CleanupStep::UndoStep, remove_folder));
    for (const auto cleanup : cleanups) remove_termination_cleanup(CleanupStep::UndoStep, cleanup);
    EXPECT_TRUE(add_termination_cleanup(CleanupStep::UndoStep, remove_folder));
    remove_termination_cleanup(CleanupStep::UndoStep, remove_folder);
}

#ifdef _WIN32
// The system asks a program's windows, not its console, whether the session
// may end: the answer is yes, and the end itself runs the clean-ups as a
// closed console does; an end called off runs nothing.
TEST(Termination, TheSessionsEndRunsTheCleanups)
{
    add_every_step();
    EXPECT_EQ(session_end_window_procedure(nullptr, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    g_traced = 0;
    EXPECT_EQ(session_end_window_procedure(nullptr, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);
    EXPECT_EQ(traced(), "");
    EXPECT_EQ(session_end_window_procedure(nullptr, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);
    EXPECT_EQ(traced(), "r2g2f2u2");
    g_traced = 0;
    EXPECT_EQ(session_end_window_procedure(nullptr, WM_ENDSESSION, TRUE, 0), 0) << "a shutdown";
    EXPECT_EQ(traced(), "r2g2f2u2");
    remove_every_step();
}
#endif

#ifndef _WIN32
[[noreturn]] void add_and_raise(int number)
{
    g_tell = true;
    add_every_step();
    ::raise(number);
    std::_Exit(0);
}

// Signals from outside and crashes: the clean-ups in order, then the end by
// that very signal.
TEST(Termination, ASignalRunsTheCleanupsAndThenEndsTheProgramByItself)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int number;
        const char* trace;
    };
    const Case cases[] = {
        {SIGINT, "r0\ng0\nf0\nu0\n"},
        {SIGTERM, "r1\ng1\nf1\nu1\n"},
        {SIGHUP, "r1\ng1\nf1\nu1\n"},
        {SIGQUIT, "r1\ng1\nf1\nu1\n"},
        // A crash's cause is told after the clean-ups, where the log goes.
        {SIGABRT, "r3\ng3\nf3\nu3\nvelto: fatal: ended by a crash: SIGABRT\n"},
        {SIGTRAP, "r3\ng3\nf3\nu3\nvelto: fatal: ended by a crash: SIGTRAP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EXIT(add_and_raise(c.number), testing::KilledBySignal(c.number), std::string("^") + c.trace + "$");
    }
    EXPECT_EXIT(
        {
            g_tell = true;
            add_every_step();
            std::abort();
        },
        testing::KilledBySignal(SIGABRT), "^r3\ng3\nf3\nu3\nvelto: fatal: ended by a crash: SIGABRT\n$");
}

void abort_in_cleanup(Ending ending) noexcept
{
    trace('a', ending);
    std::abort();
}

TEST(Termination, ACrashInACleanupEndsTheProgramAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_tell = true;
            add_termination_cleanup(CleanupStep::RestoreTerminal, restore);
            add_termination_cleanup(CleanupStep::EndChildGroups, abort_in_cleanup);
            add_termination_cleanup(CleanupStep::UndoStep, undo);
            ::raise(SIGTERM);
        },
        testing::KilledBySignal(SIGABRT), "^r1\na1\nvelto: fatal: ended by a crash: SIGABRT\n$");
}

TEST(Termination, ASignalTheProgramWasStartedToIgnoreStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_tell = true;
            ::signal(SIGHUP, SIG_IGN);
            add_every_step();
            ::raise(SIGHUP);
            std::_Exit(7);
        },
        testing::ExitedWithCode(7), "^$");
}
#endif

} // namespace
} // namespace velto::platform
