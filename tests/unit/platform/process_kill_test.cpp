// Ending processes: real children are killed, everything unsafe is refused.
#include <cerrno>
#include <climits>
#include <csignal>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process_kill.hpp"
#include "support/sleeping_child.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using platform::KillFailure;
using platform::ProcessIdentity;

ProcessIdentity identity_of(const ProcessStats& row) { return {row.pid, row.name, row.start_time}; }

std::optional<ProcessIdentity> sampled_identity(std::uint32_t pid)
{
    auto entry = test::sampled_entry(pid);
    if (!entry) return std::nullopt;
    return ProcessIdentity{entry->pid, entry->name, entry->start_time};
}

struct SleepingChild {
    platform::ChildProcess process;
    ProcessIdentity identity;
};

SleepingChild start_sleep()
{
    auto child = test::SleepingChild::start();
    return {std::move(child.process), identity_of(child.row)};
}

TEST(ProcessKill, EndsTheProcessTheSnapshotNamed)
{
    SleepingChild child = start_sleep();
    EXPECT_NE(child.identity.start_time, 0u);

    const auto failure = platform::terminate_process(child.identity);
    ASSERT_FALSE(failure.has_value()) << failure->reason;
    EXPECT_TRUE(child.process.wait_for_exit(20s));
}

TEST(ProcessKill, RefusesAPidThatNowNamesAnotherProcess)
{
    SleepingChild child = start_sleep();
    struct Case {
        const char* what;
        ProcessIdentity target;
    };
    const Case cases[] = {
        {"earlier start", {child.identity.pid, child.identity.name, child.identity.start_time - 1}},
        {"later start", {child.identity.pid, child.identity.name, child.identity.start_time + 1}},
        {"other name", {child.identity.pid, "sleepy", child.identity.start_time}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = platform::terminate_process(c.target);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->stage, KillFailure::Stage::Open);
        EXPECT_EQ(failure->reason, "PID " + std::to_string(child.identity.pid) + " now belongs to another process");
    }
    EXPECT_TRUE(child.process.is_running());
}

TEST(ProcessKill, AProcessThatEndedIsNotFound)
{
    SleepingChild child = start_sleep();
    child.process.terminate_and_reap();

    const auto failure = platform::terminate_process(child.identity);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->stage, KillFailure::Stage::Open);
    // Unless the pid was handed out again at once, which the identity check catches.
    if (failure->reason.find("another process") == std::string::npos) {
        EXPECT_EQ(failure->reason, system_error_text(ESRCH));
    }
}

TEST(ProcessKill, NeverEndsItselfItsAncestorsOrAnImpossiblePid)
{
    auto self = sampled_identity(static_cast<std::uint32_t>(::getpid()));
    auto parent = sampled_identity(static_cast<std::uint32_t>(::getppid()));
    ASSERT_TRUE(self && parent);

    struct Case {
        const char* what;
        ProcessIdentity target;
        KillFailure::Stage stage;
        std::string reason;
    };
    // A refusal is its own stage: no caller may present it as access denied.
    const auto refused = KillFailure::Stage::Refused;
    const std::string refusal = "Velto does not end itself or a process it runs under";
    const auto open = KillFailure::Stage::Open;
    const std::string invalid = system_error_text(EINVAL);
    const Case cases[] = {
        {"itself", *self, refused, refusal},
        {"its parent", *parent, refused, refusal},
        {"the first process", {1, "init", 0}, refused, refusal},
        {"pid 0", {0, "", 0}, open, invalid},
        {"beyond pid_t", {static_cast<std::uint32_t>(INT_MAX) + 1u, "x", 0}, open, invalid},
        {"largest u32", {UINT32_MAX, "x", 0}, open, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = platform::terminate_process(c.target);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->stage, c.stage);
        EXPECT_EQ(failure->reason, c.reason);
    }
    // Still here, and so is the parent.
    EXPECT_EQ(::kill(::getppid(), 0), 0);
}

} // namespace
} // namespace velto
