// Each process's stat and statm stay open from its first sight to its end:
// on fake trees, and with real processes on this machine.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/descriptor_budget.hpp"
#include "platform/system_info.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "unit/data/proc_fixture.hpp"

// The process environment, passed on to each child started through posix_spawn.
extern char** environ;

namespace velto {
namespace {

using namespace std::chrono_literals;
using platform::ProcessEntry;
using test::ProcFixture;

// This process's descriptors open on files below `folder`, deleted ones too.
std::vector<int> descriptors_below(const std::filesystem::path& folder)
{
    // The trailing '/' keeps folder proc/1 from matching descriptors under proc/10; a deleted
    // file's link reads as its path followed by " (deleted)", so it still starts with the prefix.
    const std::string prefix = folder.string() + "/";
    std::vector<int> found;
    // The descriptor this directory iteration itself holds points into /proc/self/fd and never
    // below the folder, so it is not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        // A descriptor closed between listing and read_symlink sets ec and is skipped instead of
        // throwing.
        if (!ec && target.string().starts_with(prefix)) found.push_back(std::stoi(entry.path().filename()));
    }
    return found;
}

std::map<std::uint32_t, ProcessEntry> entries_by_pid(const std::vector<ProcessEntry>& entries)
{
    std::map<std::uint32_t, ProcessEntry> map;
    // A later entry with the same pid replaces an earlier one.
    for (const ProcessEntry& e : entries) map[e.pid] = e;
    return map;
}

platform::SystemInfoOptions options_on(const ProcFixture& fixture, std::optional<int> budget = std::nullopt,
                                       std::chrono::steady_clock::time_point* clock = nullptr, bool stat_only = false)
{
    platform::SystemInfoOptions options;
    options.root = fixture.root();
    options.descriptor_budget = budget;
    options.first_refresh_stat_only = stat_only;
    // The lambda keeps the pointer, so moving *clock later moves the table's time as well, and CPU
    // percentages become exact ratios of ticks to the chosen interval.
    if (clock) options.clock = [clock] { return *clock; };
    return options;
}

TEST(ProcessFiles, KeptFromFirstSightAndClosedWhenTheProcessEndsOrLeavesTheListing)
{
    ProcFixture fixture;
    const auto proc = fixture.root() / "proc";
    // Each add_process writes stat, statm and cmdline; the table keeps stat and statm open, hence
    // 2 descriptors per process.
    for (std::uint32_t pid = 1; pid <= 3; ++pid) fixture.add_process({.pid = pid, .comm = "p"});
    std::optional<platform::SystemInfo> table;
    platform::SystemInfo& info = table.emplace(options_on(fixture));
    for (int refresh = 0; refresh < 3; ++refresh) {
        info.refresh_processes();
        EXPECT_EQ(info.processes().size(), 3u);
        // Six after every refresh: descriptors are reused across refreshes, not reopened and
        // leaked.
        EXPECT_EQ(descriptors_below(proc).size(), 6u) << "refresh " << refresh;
    }

    // 2 leaves the listing; 3 is still listed but its files say it ended.
    fixture.end_process(2);
    // Process 3's folder stays in the listing, but reads through its kept descriptors now return
    // nothing, which must count as ended just as a missing folder does.
    std::filesystem::resize_file(proc / "3/stat", 0);
    std::filesystem::resize_file(proc / "3/statm", 0);
    info.refresh_processes();
    ASSERT_EQ(info.processes().size(), 1u);
    EXPECT_EQ(info.processes()[0].pid, 1u);
    EXPECT_TRUE(descriptors_below(proc / "2").empty());
    EXPECT_TRUE(descriptors_below(proc / "3").empty());
    EXPECT_EQ(descriptors_below(proc / "1").size(), 2u);

    // Once the table is gone, so are its descriptors.
    table.reset();
    // Destroying the table closes every descriptor it kept.
    EXPECT_TRUE(descriptors_below(proc).empty());
}

TEST(ProcessFiles, APidWhoseFilesSayItEndedIsANewProcessEvenWithTheSameStartTime)
{
    // Start times count clock ticks, so a pid reused within one tick gives
    // the newcomer the same start time: only the old descriptors know.
    ProcFixture fixture;
    auto now = std::chrono::steady_clock::time_point(1h);
    platform::SystemInfo info(options_on(fixture, std::nullopt, &now));
    // One processor with 1000 ticks in total, 500 of them idle.
    fixture.set_cpu_ticks({{1000, 500}});
    fixture.add_process({.pid = 7, .comm = "first", .utime = 100, .start_time = 50});
    info.refresh_cpu();
    info.refresh_processes();

    // Between refreshes 200 busy ticks pass, and the second process's utime is 200 above the
    // first's; reading it as the same process would give it a nonzero share.
    now += 300ms;
    fixture.end_process(7);
    fixture.add_process({.pid = 7, .comm = "second", .utime = 300, .start_time = 50});
    fixture.set_cpu_ticks({{1200, 500}});
    info.refresh_cpu();
    info.refresh_processes();
    ASSERT_EQ(info.processes().size(), 1u);
    EXPECT_EQ(info.processes()[0].name, "second");
    // First sight of the newcomer, not 200 ticks of the first process's counter.
    EXPECT_EQ(info.processes()[0].cpu_percent, 0.0f);
    // Both files of the newcomer are opened afresh on its new folder.
    EXPECT_EQ(descriptors_below(fixture.root() / "proc/7").size(), 2u);
}

TEST(ProcessFiles, ProcFolderIsListedAgainOnlyWhenTheForkCountMovesOrAProcessEnded)
{
    ProcFixture fixture;
    fixture.set_cpu_ticks({{1000, 500}});
    for (std::uint32_t pid = 1; pid <= 2; ++pid) fixture.add_process({.pid = pid, .comm = "p"});
    platform::SystemInfo info(options_on(fixture));
    auto pids = [&] {
        info.refresh_cpu();
        info.refresh_processes();
        std::vector<std::uint32_t> found;
        for (const ProcessEntry& e : info.processes()) found.push_back(e.pid);
        return found;
    };
    EXPECT_EQ(pids(), (std::vector<std::uint32_t>{1, 2}));

    // A folder the kernel could not have made without counting a fork shows
    // that the listing is not read while the count stands still...
    fixture.write("proc/3/stat", ProcFixture::stat_line({.pid = 3, .comm = "p"}));
    fixture.write("proc/3/statm", "1000 1 10 5 0 200 0\n");
    EXPECT_EQ(pids(), (std::vector<std::uint32_t>{1, 2}));
    // ...and is read once it moves.
    fixture.count_fork();
    EXPECT_EQ(pids(), (std::vector<std::uint32_t>{1, 2, 3}));

    // An ended process is dropped without a listing; the next refresh lists
    // again, and a reused pid is a fork, so it is found.
    fixture.end_process(2);
    EXPECT_EQ(pids(), (std::vector<std::uint32_t>{1, 3}));
    fixture.add_process({.pid = 2, .comm = "newcomer", .start_time = 2000});
    // One more refresh after the newcomer's fork, so that it is picked up by the listing.
    pids();
    auto table = entries_by_pid(info.processes());
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[2].name, "newcomer");
}

int lowest_free_descriptor()
{
    // open returns the lowest free number and closing it frees that number again, so later budgets
    // are measured from what this process already has open.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// The same processes in two trees: one table reads its first refresh from
// stat alone, the other reads as always.
TEST(ProcessFiles, AStatOnlyFirstRefreshDiffersInItsResidentSetsAloneAndReadsAsAlwaysFromTheSecond)
{
    // Resident counts are in pages; memory_bytes is pages times this size.
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    ProcFixture usual_tree, quick_tree;
    const auto quick_files = [&] { return descriptors_below(quick_tree.root() / "proc"); };
    // Pid 1 has exact statm figures that differ from its stat count, pid 2 has no statm, pid 3 has
    // a statm without a resident field, and pid 4 has a busy counter and an exe link; round scales
    // the figures so each refresh sees new values.
    const auto fill = [](const ProcFixture& tree, std::uint64_t round) {
        tree.add_process({.pid = 1, .comm = "exact", .rss_pages = 3, .resident_pages = 7 * round});
        tree.add_process({.pid = 2, .comm = "no-statm", .rss_pages = 4 * round});
        tree.remove("proc/2/statm");
        tree.add_process({.pid = 3, .comm = "bad-statm", .rss_pages = 5});
        tree.write("proc/3/statm", "1000\n");
        tree.add_process({.pid = 4,
                          .comm = "velto-long-work",
                          .utime = 10 * round,
                          .rss_pages = 1,
                          .resident_pages = 2,
                          .exe = "/opt/velto-long-worker-name"});
    };
    // Plenty of descriptors; room for the two tables' /proc handles and a
    // few files above what is open now.
    for (const std::optional<int> room : {std::optional<int>(), std::optional<int>(8)}) {
        SCOPED_TRACE(room ? "room " + std::to_string(*room) : "no budget");
        auto now = std::chrono::steady_clock::time_point(1h);
        // With room 8, only descriptor numbers below the lowest free one plus 8 may be kept by
        // either table.
        const std::optional<int> budget = room ? std::optional(lowest_free_descriptor() + *room) : std::nullopt;
        platform::SystemInfo usual(options_on(usual_tree, budget, &now));
        platform::SystemInfo quick(options_on(quick_tree, budget, &now, true));
        for (std::uint64_t round = 1; round <= 3; ++round) {
            SCOPED_TRACE("refresh " + std::to_string(round));
            fill(usual_tree, round);
            fill(quick_tree, round);
            usual.refresh_processes();
            quick.refresh_processes();
            // Both tables share one clock, so their CPU percentages must match exactly.
            now += 300ms;
            const std::vector<ProcessEntry>& expected = usual.processes();
            const std::vector<ProcessEntry>& seen = quick.processes();
            ASSERT_EQ(seen.size(), 4u);
            ASSERT_EQ(expected.size(), 4u);
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i].pid, expected[i].pid);
                EXPECT_EQ(seen[i].name, expected[i].name);
                EXPECT_EQ(seen[i].cpu_percent, expected[i].cpu_percent);
                EXPECT_EQ(seen[i].start_time, expected[i].start_time);
                // Only the first refresh may differ in memory; from the second on, the stat-only
                // table reads statm like the usual one.
                if (round > 1) {
                    EXPECT_EQ(seen[i].memory_bytes, expected[i].memory_bytes) << seen[i].name;
                }
            }
            if (round == 1) {
                // stat's running count for every process; one file each kept.
                const std::uint64_t from_stat[] = {3, 4, 5, 1};
                for (std::size_t i = 0; i < seen.size(); ++i) {
                    EXPECT_EQ(seen[i].memory_bytes, from_stat[i] * page) << seen[i].name;
                }
                if (!room) {
                    // Without a budget the stat-only first refresh keeps stat alone, one
                    // descriptor for each of the 4 processes.
                    EXPECT_EQ(quick_files().size(), 4u);
                }
            } else if (!room) {
                EXPECT_EQ(quick_files().size(), descriptors_below(usual_tree.root() / "proc").size());
            }
            if (budget) {
                // Every kept descriptor number stays below the budget.
                for (int fd : quick_files()) EXPECT_LT(fd, *budget);
            }
        }
    }
}

TEST(ProcessFiles, AProcessKeptByItsStatAloneThatEndsOrLosesItsPidIsNotReadThroughIt)
{
    // Start times count clock ticks: the newcomer may have the same one.
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "pid reused" : "ended");
        ProcFixture fixture;
        auto now = std::chrono::steady_clock::time_point(1h);
        // The last argument makes the first refresh read stat alone, so pid 7 is kept through its
        // stat only.
        platform::SystemInfo info(options_on(fixture, std::nullopt, &now, true));
        fixture.set_cpu_ticks({{1000, 500}});
        fixture.add_process({.pid = 7, .comm = "first", .utime = 100, .start_time = 50});
        fixture.add_process({.pid = 8, .comm = "stays"});
        info.refresh_cpu();
        info.refresh_processes();
        EXPECT_EQ(descriptors_below(fixture.root() / "proc/7").size(), 1u);

        now += 300ms;
        fixture.end_process(7);
        if (reused)
            fixture.add_process(
                {.pid = 7, .comm = "second", .utime = 300, .start_time = 50, .rss_pages = 1, .resident_pages = 6});
        fixture.set_cpu_ticks({{1200, 500}});
        info.refresh_cpu();
        info.refresh_processes();
        auto table = entries_by_pid(info.processes());
        ASSERT_EQ(table.size(), reused ? 2u : 1u);
        EXPECT_EQ(table.count(8), 1u);
        EXPECT_EQ(descriptors_below(fixture.root() / "proc/8").size(), 2u);
        // Reused, the newcomer gets both files opened fresh; ended, nothing under proc/7 stays
        // open.
        EXPECT_EQ(descriptors_below(fixture.root() / "proc/7").size(), reused ? 2u : 0u);
        if (reused) {
            EXPECT_EQ(table[7].name, "second");
            // First sight of the newcomer, not 200 ticks of the first process's counter.
            EXPECT_EQ(table[7].cpu_percent, 0.0f);
            // The newcomer's memory comes from its statm (6 pages), not from stat's count of 1 and
            // not from anything read through the old descriptor.
            EXPECT_EQ(table[7].memory_bytes, 6 * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
        }
    }
}

TEST(ProcessFiles, BeyondTheBudgetEveryProcessIsStillReadInEveryRefresh)
{
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    ProcFixture fixture;
    const auto proc = fixture.root() / "proc";
    constexpr std::uint32_t kProcesses = 12;
    for (std::uint32_t pid = 1; pid <= kProcesses; ++pid)
        fixture.add_process({.pid = pid, .comm = "p" + std::to_string(pid), .resident_pages = pid});

    // None kept; room for a few processes above what is open now; plenty.
    for (const int room : {0, 9, 1000}) {
        SCOPED_TRACE("room " + std::to_string(room));
        const int budget = room == 0 ? 0 : lowest_free_descriptor() + room;
        platform::SystemInfo info(options_on(fixture, budget));
        for (std::uint64_t round = 1; round <= 3; ++round) {
            for (std::uint32_t pid = 1; pid <= kProcesses; ++pid)
                fixture.add_process({.pid = pid, .comm = "p" + std::to_string(pid), .resident_pages = pid * round});
            info.refresh_processes();
            auto table = entries_by_pid(info.processes());
            ASSERT_EQ(table.size(), kProcesses);
            for (std::uint32_t pid = 1; pid <= kProcesses; ++pid)
                EXPECT_EQ(table[pid].memory_bytes, pid * round * page);

            const std::vector<int> kept = descriptors_below(proc);
            for (int fd : kept) EXPECT_LT(fd, budget);
            if (room == 0) {
                EXPECT_TRUE(kept.empty());
            } else if (room == 9) {
                EXPECT_FALSE(kept.empty());
                // Room 9 cannot hold both files of all 12 processes, so fewer than 24 are kept.
                EXPECT_LT(kept.size(), 2 * kProcesses);
            } else {
                EXPECT_EQ(kept.size(), 2 * kProcesses);
            }
        }
    }
}

TEST(DescriptorBudget, MostOfTheSoftLimitWithAReserveForTheRestOfTheProgram)
{
    // The cases show the rule: 64 and 1024 are halved, 20000 and 65536 keep 1024 back (20000 -
    // 1024 = 18976), and a limit of 2^40 is clamped to INT_MAX.
    const std::pair<std::uint64_t, int> cases[] = {
        {0, 0}, {64, 32}, {1024, 512}, {20000, 18976}, {65536, 64512}, {std::uint64_t(1) << 40, 2147483647},
    };
    for (const auto& [soft_limit, budget] : cases)
        EXPECT_EQ(platform::linux_proc::descriptor_budget_for(soft_limit), budget) << soft_limit;
}

TEST(DescriptorBudget, TheSoftLimitIsRaisedTowardsTheHardLimit)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // With a hard limit of 64 or less the soft limit could not be set below it, so there would be
    // nothing to raise.
    if (limit.rlim_max <= 64) GTEST_SKIP() << "hard open-file limit too small to lower the soft one";
    // The soft limit is expected to reach the wanted limit, or the hard limit when that is lower.
    const rlim_t expected = std::min<rlim_t>(limit.rlim_max, platform::linux_proc::kWantedOpenFileLimit);

    // In a child, so this process keeps its own limit.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit low = limit;
        low.rlim_cur = 64;
        // Exit code 2 marks a failed setup, 1 a wrong result; _exit leaves without running the
        // forked copy's exit handlers.
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(2);
        const int budget = platform::linux_proc::raise_open_file_limit_for_budget();
        rlimit raised{};
        getrlimit(RLIMIT_NOFILE, &raised);
        _exit(raised.rlim_cur == expected && budget == platform::linux_proc::descriptor_budget_for(expected) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A copy of sleep under a name of its own, so processes can be told apart.
class Sleeper {
public:
    // Starts the program with argument 60, so it sleeps long enough for the test; pid_ is -1 if
    // the spawn fails.
    Sleeper(const std::filesystem::path& program)
    {
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        // Until its exec is done it still has the test's name, and for a moment
        // after the name changes it has no pages yet: it is ready once it sleeps.
        const std::string name = program.filename().string() + "\n";
        // comm ends in a line feed, hence the "\n" appended to the name it is compared with.
        if (pid_ > 0) test::wait_until([&] { return test::read_text(proc_folder() / "comm") == name && sleeping(); });
    }
    ~Sleeper() { end(); }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return pid_; }
    std::filesystem::path proc_folder() const { return "/proc/" + std::to_string(pid_); }
    void end()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Reaping after SIGKILL, retried on EINTR, so no unreaped child is left behind to keep the
        // pid.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

private:
    bool sleeping() const
    {
        const std::string stat = test::read_text(proc_folder() / "stat");
        const std::size_t end_of_name = stat.rfind(") ");
        // The state byte follows the last ") ", which holds even when the name contains
        // parentheses.
        return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] == 'S';
    }

    pid_t pid_ = -1;
};

std::filesystem::path copy_of_sleep(const test::TempDir& dir, const std::string& name)
{
    const std::filesystem::path program = dir.path() / name;
    // The copy's file name becomes the child's comm, which is how it is told apart from other
    // processes.
    std::filesystem::copy_file("/bin/sleep", program);
    // Owner read, write and execute, so the copy can be run.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

std::optional<ProcessEntry> find(const platform::SystemInfo& info, std::uint32_t pid)
{
    for (const ProcessEntry& entry : info.processes()) {
        if (entry.pid == pid) return entry;
    }
    return std::nullopt;
}

TEST(ProcessFilesOnThisMachine, AProcessThatEndsBetweenRefreshesLeavesNoDescriptor)
{
    // Ended after one refresh, or after two; the first from stat alone, or as always.
    for (const auto& [refreshes, stat_only] : {std::pair(2, false), std::pair(1, true), std::pair(2, true)}) {
        SCOPED_TRACE(std::to_string(refreshes) + (stat_only ? " refreshes, the first from stat" : " refreshes"));
        test::TempDir dir;
        platform::SystemInfoOptions options;
        options.first_refresh_stat_only = stat_only;
        platform::SystemInfo info(options);
        Sleeper child(copy_of_sleep(dir, "velto-ends"));
        ASSERT_GT(child.pid(), 0);
        const auto pid = static_cast<std::uint32_t>(child.pid());
        const std::filesystem::path folder = child.proc_folder();

        for (int refresh = 0; refresh < refreshes; ++refresh) {
            info.refresh_processes();
            std::optional<ProcessEntry> seen = find(info, pid);
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->name, "velto-ends");
            EXPECT_GT(seen->memory_bytes, 0u);
            // A stat-only first refresh keeps stat only; every other refresh keeps stat and statm.
            EXPECT_EQ(descriptors_below(folder).size(), stat_only && refresh == 0 ? 1u : 2u);
        }
        child.end();
        info.refresh_processes();
        // Gone, unless its pid went to another process meanwhile.
        if (std::optional<ProcessEntry> seen = find(info, pid)) {
            EXPECT_NE(seen->name, "velto-ends");
        }
        EXPECT_TRUE(descriptors_below(folder).empty());
    }
}

// Starts `program` under `pid` again, after the process that had it ended:
// through ns_last_pid where this process may write it, else by running
// through the pid space with short-lived children. Nothing when another
// process keeps taking the pid first.
std::optional<pid_t> spawn_as(pid_t pid, const std::filesystem::path& program, std::vector<pid_t>& started)
{
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
    auto spawn = [&]() -> pid_t {
        pid_t child = -1;
        if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
        started.push_back(child);
        return child;
    };
    // Writing n to ns_last_pid makes the next process in this pid namespace get n + 1; opening the
    // file fails where this process may not write it.
    const int last_pid = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (last_pid >= 0) {
        const std::string before = std::to_string(pid - 1);
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Each write goes to offset 0; a failed or short write ends this route and falls back
            // to cycling.
            if (::pwrite(last_pid, before.data(), before.size(), 0) != static_cast<ssize_t>(before.size())) break;
            // A spawn that lands on another pid is still recorded in started, so it is reaped
            // later.
            if (spawn() == pid) {
                ::close(last_pid);
                return pid;
            }
        }
        ::close(last_pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each filler takes the next pid and exits at once; the loop runs until a filler lands on
        // pid - 1, so the following spawn should get pid.
        const pid_t filler = vfork();
        if (filler == 0) _exit(0);
        if (filler < 0) return std::nullopt;
        waitpid(filler, nullptr, 0);
        // Another process can take pid between the filler and the spawn; the loop then goes on
        // round the pid space until the 60 s deadline.
        if (filler == pid - 1 && spawn() == pid) return pid;
    }
    return std::nullopt;
}

TEST(ProcessFilesOnThisMachine, APidReusedByANewProcessIsReadAsTheNewProcess)
{
    test::TempDir dir;
    platform::SystemInfo info;
    Sleeper first(copy_of_sleep(dir, "velto-first"));
    const pid_t pid = first.pid();
    ASSERT_GT(pid, 0);
    info.refresh_processes();
    std::optional<ProcessEntry> before = find(info, static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->name, "velto-first");

    first.end();
    const std::filesystem::path second_program = copy_of_sleep(dir, "velto-second");
    std::vector<pid_t> started;
    const std::optional<pid_t> second = spawn_as(pid, second_program, started);
    // Kills and reaps every child that spawn_as started, wrong pids included, when the test leaves
    // this scope, even by a skip or a failed assertion.
    struct Reaper {
        std::vector<pid_t>& pids;
        ~Reaper()
        {
            for (pid_t p : pids) kill(p, SIGKILL);
            for (pid_t p : pids) waitpid(p, nullptr, 0);
        }
    } reaper{started};
    if (!second) GTEST_SKIP() << "pid " << pid << " was not free to be reused";
    const std::string expected_comm = "velto-second\n";
    // Waits until the child's exec is done, since until then its comm is still this test
    // program's.
    test::wait_until([&] { return test::read_text("/proc/" + std::to_string(pid) + "/comm") == expected_comm; });

    info.refresh_processes();
    std::optional<ProcessEntry> seen = find(info, static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, "velto-second");
    // First sight of the newcomer, so no CPU share is computed from the old process's counters.
    EXPECT_EQ(seen->cpu_percent, 0.0f);
    // Both files are open on the new process.
    EXPECT_EQ(descriptors_below("/proc/" + std::to_string(pid)).size(), 2u);
}

} // namespace
} // namespace velto
