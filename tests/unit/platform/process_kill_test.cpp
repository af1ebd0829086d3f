// Ending processes: real children are killed, everything unsafe is refused.
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <optional>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/process_table.hpp"
#include "platform/process_kill.hpp"
#include "support/process_state.hpp"
#include "support/sleeping_child.hpp"
#include "support/temp_dir.hpp"
#include "support/zombie_child.hpp"
#include "unit/data/proc_fixture.hpp"

extern char** environ;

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
        // The process the snapshot named is not the one with the pid now.
        EXPECT_EQ(failure->stage, KillFailure::Stage::Ended);
        EXPECT_EQ(failure->reason, "PID " + std::to_string(child.identity.pid) + " now belongs to another process");
    }
    EXPECT_TRUE(child.process.is_running());
}

// Told as ended, not as a process that could not be opened: that reads as
// a refusal.
TEST(ProcessKill, AProcessThatEndedIsToldAsEnded)
{
    SleepingChild child = start_sleep();
    child.process.terminate_and_reap();

    const auto failure = platform::terminate_process(child.identity);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->stage, KillFailure::Stage::Ended);
    // Unless the pid was handed out again at once, which the identity check catches.
    if (failure->reason.find("another process") == std::string::npos) {
        EXPECT_EQ(failure->reason, system_error_text(ESRCH));
    }
}

// Told as done only once it is: the signal alone ends nothing yet.
TEST(ProcessKill, AKillIsClaimedOnlyOnceTheProcessHasEnded)
{
    for (int round = 0; round < 10; ++round) {
        SleepingChild child = start_sleep();
        const auto failure = platform::terminate_process(child.identity);
        ASSERT_FALSE(failure.has_value()) << failure->reason;
        EXPECT_FALSE(test::process_running(static_cast<int>(child.identity.pid))) << "round " << round;
    }
}

// A process that has ended but was not reaped is no kill's to claim, and it
// had ended as much as one that was reaped: also one that ended only after
// the snapshot showed it running.
TEST(ProcessKill, AnEndedProcessWaitingToBeReapedIsToldAsEnded)
{
    auto zombie = test::ZombieChild::start();
    auto unreaped = test::UnreapedChild::start();
    unreaped.end();
    for (const ProcessIdentity& target : {zombie.zombie, unreaped.identity()}) {
        SCOPED_TRACE(target.name);
        const auto failure = platform::terminate_process(target);
        ASSERT_TRUE(failure.has_value()) << "a kill of a process that had already ended was told as done";
        EXPECT_EQ(failure->stage, KillFailure::Stage::Ended);
        EXPECT_EQ(failure->reason, system_error_text(ESRCH));
        EXPECT_FALSE(platform::no_kill_ends(target).has_value());
    }
}

// No signal ends the kernel's own threads: refused, never told as done,
// and not to be offered.
TEST(ProcessKill, KernelThreadsAreRefused)
{
    const auto kthreadd = sampled_identity(2);
    if (!kthreadd || kthreadd->name != "kthreadd") GTEST_SKIP() << "no kernel threads in sight (a PID namespace)";
    const auto failure = platform::terminate_process(*kthreadd);
    ASSERT_TRUE(failure.has_value()) << "the kill of kthreadd was told as done";
    EXPECT_EQ(failure->stage, KillFailure::Stage::Refused);
    EXPECT_EQ(failure->reason, platform::kKernelThreadRefusal);
    const auto refusal = platform::no_kill_ends(*kthreadd);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->reason, platform::kKernelThreadRefusal);

    SleepingChild child = start_sleep();
    EXPECT_FALSE(platform::no_kill_ends(child.identity).has_value());
    EXPECT_TRUE(child.process.is_running()) << "asking ends nothing";
}

// The rule over what /proc tells of the pid when the kill is asked for or
// carried out. A kernel worker renames itself for each kind of work it takes
// up: it is still the thread the user saw, and still one no kill ends.
TEST(ProcessKill, AKernelThreadIsRefusedWhateverNameItHasTakenSince)
{
    constexpr std::uint64_t kKernelThread = 0x00200000 | 0x8000 | 0x40;
    const KillFailure refused{KillFailure::Stage::Refused, std::string(platform::kKernelThreadRefusal)};
    const auto taken = [](std::uint32_t pid) {
        return KillFailure{KillFailure::Stage::Ended, "PID " + std::to_string(pid) + " now belongs to another process"};
    };
    struct Case {
        const char* what;
        ProcessIdentity asked; // as the snapshot showed it
        test::FakeProcess now;
        std::optional<KillFailure> expected;
    };
    const Case cases[] = {
        {"a worker that renamed itself",
         {2683, "kworker/u32:2-writeback", 500},
         {.pid = 2683, .comm = "kworker/u32:2-events_unbound", .start_time = 500, .flags = kKernelThread},
         refused},
        {"a kernel thread as it was",
         {57, "kdevtmpfs", 40},
         {.pid = 57, .comm = "kdevtmpfs", .start_time = 40, .flags = kKernelThread},
         refused},
        {"a kernel thread that took the pid of one that ended",
         {2684, "kworker/3:1", 500},
         {.pid = 2684, .comm = "kworker/3:1", .start_time = 900, .flags = kKernelThread},
         taken(2684)},
        {"a process that exec'd another program",
         {700, "bash", 300},
         {.pid = 700, .comm = "sleep", .start_time = 300},
         taken(700)},
        {"a process as it was", {701, "sleep", 300}, {.pid = 701, .comm = "sleep", .start_time = 300}, std::nullopt},
    };
    test::ProcFixture fixture;
    for (const Case& c : cases) fixture.add_process(c.now);
    const auto proc = platform::linux_fd::open_dir_at(AT_FDCWD, (fixture.root() / "proc").c_str());
    ASSERT_TRUE(proc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto now = platform::linux_proc::read_process_now(proc.get(), c.now.pid);
        ASSERT_TRUE(now.has_value());
        const auto failure = platform::judge_held(c.asked, *now);
        ASSERT_EQ(failure.has_value(), c.expected.has_value());
        if (!failure) continue;
        EXPECT_EQ(failure->stage, c.expected->stage);
        EXPECT_EQ(failure->reason, c.expected->reason);
    }

    // Nothing to judge once it has ended, reaped or not.
    fixture.add_process({.pid = 800, .comm = "sleep", .state = 'Z'});
    EXPECT_FALSE(platform::linux_proc::read_process_now(proc.get(), 800).has_value());
    EXPECT_FALSE(platform::linux_proc::read_process_now(proc.get(), 801).has_value());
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
    const std::string refusal(platform::kOwnProcessRefusal);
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

// A child this program started itself, not as a plugin: one of its helpers.
class Helper {
public:
    Helper()
    {
        const char* argv[] = {"sleep", "60", nullptr};
        if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~Helper()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Its own helpers are refused as it is; a plugin's process, and what the
// plugin started itself, are the user's to end.
TEST(ProcessKill, RefusesItsOwnHelpersButNotPluginProcesses)
{
    Helper helper;
    ASSERT_GT(helper.pid(), 0);
    const auto helper_row = sampled_identity(static_cast<std::uint32_t>(helper.pid()));
    // A plugin and the helper it forked, recorded once each runs as what it
    // stays: neither runs another program, so each pid names the same
    // process, under the same name, until the test ends it.
    test::TempDir pid_dir;
    auto plugin = platform::ChildProcess::spawn(std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin",
                                                {"fork-helper", "--pid-dir", pid_dir.path().string()});
    ASSERT_TRUE(plugin.ok()) << plugin.error().full();
    ASSERT_TRUE(test::plugin_and_helper_started(pid_dir.path())) << "the plugin and its helper never both ran";
    const std::vector<int> recorded = test::recorded_pids(pid_dir.path());
    const int plugins_helper_pid = recorded[0] == plugin->pid() ? recorded[1] : recorded[0];
    const auto plugins_helper = sampled_identity(static_cast<std::uint32_t>(plugins_helper_pid));
    const auto plugin_row = sampled_identity(static_cast<std::uint32_t>(plugin->pid()));
    const auto self = sampled_identity(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(helper_row && plugins_helper && plugin_row && self);

    const ProcessIdentity listed[] = {*self, *plugin_row, {424242, "gone", 1}, *helper_row, *plugins_helper};
    EXPECT_EQ(platform::refused_pids(listed), (std::vector<std::uint32_t>{self->pid, helper_row->pid}));

    const auto refused = platform::terminate_process(*helper_row);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->stage, KillFailure::Stage::Refused);
    EXPECT_EQ(refused->reason, platform::kOwnProcessRefusal);
    EXPECT_EQ(::kill(helper.pid(), 0), 0) << "the helper still runs";

    for (const ProcessIdentity& target : {*plugins_helper, *plugin_row}) {
        const auto failure = platform::terminate_process(target);
        EXPECT_FALSE(failure.has_value()) << target.name << ": " << failure->reason;
    }
    EXPECT_TRUE(plugin->wait_for_exit(20s));
}

} // namespace
} // namespace velto
