// SystemInfo on fake /proc and /sys trees.
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/process_table.hpp"
#include "platform/system_info.hpp"
#include "support/zombie_child.hpp"
#include "unit/data/proc_fixture.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using platform::ProcessEntry;
using test::FakeProcess;
using test::ProcFixture;

// A clock the test moves by hand.
struct SamplerClock {
    // Starts at a fixed non-zero point; the tests only move it forward with +=, so each span the
    // code under test sees is exactly the amount added.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1h);
};

// Points SystemInfo at the fixture's tree in place of the real root. When a clock is given, every
// time reading comes from the hand-moved clock; otherwise the options keep their own default.
platform::SystemInfo make_info(const ProcFixture& fixture, SamplerClock* clock = nullptr)
{
    platform::SystemInfoOptions options;
    options.root = fixture.root();
    // The lambda captures the raw pointer, so the SamplerClock must outlive the returned
    // SystemInfo; each test keeps both on its own stack.
    if (clock) options.clock = [clock] { return clock->now; };
    return platform::SystemInfo(options);
}

// Keys rows by pid so the checks do not depend on row order. A repeated pid keeps the last row,
// and table[pid] on a missing pid quietly inserts a default entry instead of failing.
std::map<std::uint32_t, ProcessEntry> by_pid(const std::vector<ProcessEntry>& entries)
{
    std::map<std::uint32_t, ProcessEntry> map;
    for (const ProcessEntry& e : entries) map[e.pid] = e;
    return map;
}

// The kernel's process CPU time unit, per second.
double tick_rate() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }

// Counts newline characters, so a last line without a newline is not counted.
std::size_t line_count(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Tables of many records (mountinfo, cpuinfo, diskstats) come about a page
// per read; a short read there is no end. This process's memory map is such
// a table and, for a test program, several pages long.
TEST(FdRead, KernelTablesLongerThanAPageAreReadWhole)
{
    // The reference read goes through the standard library; the read under test goes through the
    // descriptor reader, and the two are compared.
    std::ifstream in("/proc/self/maps");
    const std::string reference{std::istreambuf_iterator<char>(in), {}};
    // With fewer than three pages, a read that stopped after its first page would still pass, so
    // the test proves nothing and is skipped.
    if (reference.size() < 3 * 4096) GTEST_SKIP() << "memory map shorter than three pages";

    std::string text;
    ASSERT_TRUE(platform::linux_fd::read_file_at(AT_FDCWD, "/proc/self/maps", text));
    // Mappings come and go between the two reads (the sanitizers' allocator
    // maps more), but a table cut after its first page loses two thirds.
    EXPECT_GE(line_count(text), line_count(reference) * 9 / 10);
    // The text must end in a newline, so the last record is whole and not cut off in the middle of
    // a line.
    EXPECT_EQ(text.back(), '\n');
}

TEST(SystemInfoCpu, LoadPerProcessorFromTickDeltasAndBrandOfEachProcessor)
{
    ProcFixture fixture;
    // The second processor has no vendor line; each brand is taken from that processor's own
    // "model name", with its trailing spaces kept.
    fixture.write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: X\nmodel name\t: Example CPU @ 3.00GHz  \n\n"
                                  "processor\t: 1\nmodel name\t: Example CPU @ 3.00GHz  \n\n");
    // Each pair is a processor's total ticks and idle ticks, going by the deltas worked out below.
    fixture.set_cpu_ticks({{1000, 900}, {1000, 500}});
    auto info = make_info(fixture);

    info.refresh_cpu();
    ASSERT_EQ(info.processors().size(), 2u);
    EXPECT_EQ(info.processors()[0].brand, "Example CPU @ 3.00GHz  "); // not trimmed
    // The first refresh has no earlier sample, so usage reads 0 with measured false; that lets a
    // caller tell "no data yet" from an idle processor.
    EXPECT_EQ(info.processors()[0].usage, 0.0f);                      // nothing to compare with yet
    EXPECT_FALSE(info.processors()[0].measured);

    // cpu0: 100 ticks, 25 idle -> 75 %; cpu1: 200 ticks, all idle -> 0 %.
    fixture.set_cpu_ticks({{1100, 925}, {1200, 700}});
    info.refresh_cpu();
    EXPECT_TRUE(info.processors()[0].measured && info.processors()[1].measured);
    EXPECT_FLOAT_EQ(info.processors()[0].usage, 75.0f);
    EXPECT_FLOAT_EQ(info.processors()[1].usage, 0.0f);

    // No tick passed on cpu0 and the file then vanishes: previous values stay.
    fixture.set_cpu_ticks({{1100, 925}, {1300, 700}});
    info.refresh_cpu();
    EXPECT_FLOAT_EQ(info.processors()[0].usage, 75.0f);
    // cpu1: 100 more ticks with no idle ones gives (100 - 0) / 100 = 100 %. cpu0 had no new ticks,
    // so its 75 % stays rather than dividing by zero.
    EXPECT_FLOAT_EQ(info.processors()[1].usage, 100.0f);
    // Once the stat file is gone, the refresh keeps both the processor list and the last figures;
    // it clears neither.
    fixture.remove("proc/stat");
    info.refresh_cpu();
    ASSERT_EQ(info.processors().size(), 2u);
    EXPECT_FLOAT_EQ(info.processors()[1].usage, 100.0f);
}

// An empty tree has neither cpuinfo nor stat, so no processor is made up.
TEST(SystemInfoCpu, NoProcessorsAndNoBrandGiveEmptyList)
{
    ProcFixture fixture;
    auto info = make_info(fixture);
    info.refresh_cpu();
    EXPECT_TRUE(info.processors().empty());
}

TEST(SystemInfoMemory, InUseIsTotalMinusAvailableSwapKeepsLastGoodValues)
{
    ProcFixture fixture;
    fixture.write("proc/meminfo", "MemTotal:       16000 kB\nMemFree:         1000 kB\nMemAvailable:    6000 kB\n"
                                  "Buffers:          100 kB\nCached:          2000 kB\nSwapTotal:       4000 kB\n"
                                  "SwapFree:        3000 kB\n");
    // All figures are in kB and turn into bytes times 1024; swap used is SwapTotal minus SwapFree,
    // 4000 - 3000 = 1000 kB.
    auto info = make_info(fixture);
    info.refresh_memory();
    info.refresh_swap();
    EXPECT_EQ(info.memory().total_bytes, 16000u * 1024);
    EXPECT_EQ(info.memory().available_bytes, 6000u * 1024);
    EXPECT_EQ(info.swap().total_bytes, 4000u * 1024);
    EXPECT_EQ(info.swap().used_bytes, 1000u * 1024);

    // An old kernel without MemAvailable: free plus buffers plus page cache.
    fixture.write("proc/meminfo", "MemTotal: 16000 kB\nMemFree: 1000 kB\nBuffers: 100 kB\nCached: 2000 kB\n");
    info.refresh_memory();
    info.refresh_swap();
    // 1000 free + 100 buffers + 2000 cached = 3100 kB.
    EXPECT_EQ(info.memory().available_bytes, 3100u * 1024);
    EXPECT_EQ(info.swap().total_bytes, 4000u * 1024); // no swap lines: the last values stay

    fixture.remove("proc/meminfo");
    info.refresh_memory();
    info.refresh_swap();
    // With meminfo gone, memory resets to zero while swap keeps its last good value: the two
    // readers treat a missing file in different ways.
    EXPECT_EQ(info.memory().total_bytes, 0u);
    EXPECT_EQ(info.swap().used_bytes, 1000u * 1024);
}

// comm is the kernel's short name, exe is the executable link or nullopt when it cannot be read,
// and cmdline holds the arguments separated by NULs.
struct NameCase {
    const char* what;
    std::string comm;
    std::optional<std::string> exe;
    std::string cmdline;
    std::string expected;
};

// Going by the cases: a name the kernel did not cut is used as it is. A cut one (each such comm
// here is fifteen characters) is replaced by the file name of the exe, with " (deleted)" removed,
// then of the second command word, then of the first, but only when that file name starts with the
// cut name. If none matches, the cut name stays.
TEST(SystemInfoProcesses, NamesAreFullFileNamesWhenTheKernelNameIsCut)
{
    using std::string_literals::operator""s;
    const NameCase cases[] = {
        {"short name as is", "bash", "/usr/bin/bash", "bash\0"s, "bash"},
        {"short name wins over exe", "renamed", "/usr/bin/python3.11", "python3\0"s, "renamed"},
        {"cut name from exe", "velto-long-work", "/opt/velto-long-worker-name", ""s, "velto-long-worker-name"},
        {"exe of a replaced binary", "velto-long-work", "/opt/velto-long-worker-name (deleted)", ""s,
         "velto-long-worker-name"},
        {"script: second command word", "long_script_nam", "/usr/bin/python3.11",
         "/usr/bin/python3\0/home/u/long_script_name.py\0--flag\0"s, "long_script_name.py"},
        {"unreadable exe: first command word", "velto-long-work", std::nullopt, "/x/velto-long-worker\0-v\0"s,
         "velto-long-worker"},
        {"nothing matches: the cut name", "velto-long-work", "/usr/bin/other", "other\0"s, "velto-long-work"},
        {"spaces and parentheses", "a) (b c", std::nullopt, ""s, "a) (b c"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(platform::linux_proc::full_process_name(c.comm, c.exe, c.cmdline), c.expected) << c.what;
    }

    // The same rules through a fixture tree.
    ProcFixture fixture;
    fixture.add_process({.pid = 10, .comm = "velto-long-work", .exe = "/opt/velto-long-worker-name"});
    // Reading stat must return this whole name even though it holds a closing parenthesis followed
    // by more text.
    fixture.add_process({.pid = 11, .comm = "weird) (name"});
    auto info = make_info(fixture);
    info.refresh_processes();
    auto table = by_pid(info.processes());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[10].name, "velto-long-worker-name");
    EXPECT_EQ(table[11].name, "weird) (name");
}

TEST(SystemInfoProcesses, ResidentSetFromStatmElseFromStat)
{
    // Memory is counted in pages and turned into bytes with the real page size, whatever the
    // fixture's tree holds.
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    ProcFixture fixture;
    // stat's running count lags behind; statm has the exact figure.
    fixture.add_process({.pid = 1, .comm = "exact", .rss_pages = 3, .resident_pages = 7});
    fixture.add_process({.pid = 2, .comm = "no-statm", .rss_pages = 3});
    fixture.remove("proc/2/statm");
    fixture.add_process({.pid = 3, .comm = "bad-statm", .rss_pages = 4});
    fixture.write("proc/3/statm", "1000\n");
    auto info = make_info(fixture);
    // Two passes: the first opens each process's files and the second reads through what was kept,
    // so the same figures are checked on both paths.
    for (int refresh = 0; refresh < 2; ++refresh) {
        info.refresh_processes();
        auto table = by_pid(info.processes());
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table[1].memory_bytes, 7 * page);
        EXPECT_EQ(table[2].memory_bytes, 3 * page);
        EXPECT_EQ(table[3].memory_bytes, 4 * page);
    }
    // New figures come through the same kept descriptors.
    fixture.add_process({.pid = 1, .comm = "exact", .rss_pages = 3, .resident_pages = 9});
    info.refresh_processes();
    EXPECT_EQ(by_pid(info.processes())[1].memory_bytes, 9 * page);
}

TEST(SystemInfoProcesses, StrangeAndVanishedEntriesAreLeftOutWithoutStoppingTheRefresh)
{
    ProcFixture fixture;
    fixture.add_process({.pid = 1, .comm = "init"});
    // Each of the following rows is one way to fail: a stat line cut short, a stat line with no
    // name, a folder with no stat, and a counter written as "1e3" that is not a plain integer.
    // "self" and "0042x" are not plain pid numbers. Each is dropped on its own while pids 1 and 6
    // are still read.
    fixture.write("proc/2/stat", "2 (cut-off) S 1 1");             // line ends early
    fixture.write("proc/3/stat", "3 no-parentheses S 1 1 1 0 -1"); // no name at all
    fixture.write("proc/4/cmdline", "");                           // ended: no stat any more
    fixture.write("proc/5/stat",
                  std::string(ProcFixture::stat_line({.pid = 5, .comm = "x"}))
                      .replace(ProcFixture::stat_line({.pid = 5, .comm = "x"}).find(" 1000 "), 6, " 1e3 "));
    fixture.add_process({.pid = 6, .comm = "ok"});
    fixture.write("proc/self/stat", "garbage");
    fixture.write("proc/0042x/stat", "garbage");
    auto info = make_info(fixture);
    info.refresh_processes();
    auto table = by_pid(info.processes());
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.count(1) && table.count(6));
}

TEST(SystemInfoProcesses, CpuUsageIsRecomputedOnlyAfter200MsAndStartsOverForAReusedPid)
{
    ProcFixture fixture;
    SamplerClock clock;
    auto info = make_info(fixture, &clock);
    fixture.set_cpu_ticks({{1000, 500}, {1000, 500}});
    fixture.add_process({.pid = 7, .comm = "worker", .utime = 100, .stime = 50, .threads = 2});
    info.refresh_cpu();
    info.refresh_processes();
    // On first sight there is no earlier sample, so the share is 0.
    EXPECT_EQ(info.processes().at(0).cpu_percent, 0.0f); // first sight

    // 150 ms later: not recomputed even though time was spent.
    clock.now += 150ms;
    // utime + stime goes from 150 to 190, but 150 ms is below the 200 ms span, so the value is not
    // computed again and the baseline stays at the first sample.
    fixture.add_process({.pid = 7, .comm = "worker", .utime = 130, .stime = 60, .threads = 2});
    info.refresh_cpu();
    info.refresh_processes();
    EXPECT_EQ(info.processes().at(0).cpu_percent, 0.0f);

    // 250 ms after the first computation: the span covers both steps,
    // 50 ticks (0.5 s at 100 a second) over 0.25 s.
    clock.now += 100ms;
    fixture.add_process({.pid = 7, .comm = "worker", .utime = 140, .stime = 60, .threads = 2});
    info.refresh_cpu();
    info.refresh_processes();
    // From the first sample: (140 + 60) - 150 = 50 ticks, which is 0.5 s at 100 a second, over
    // 0.25 s gives 200 %. That is within two threads and two processors. The last factor corrects
    // for a kernel that does not use 100 ticks a second.
    EXPECT_FLOAT_EQ(info.processes().at(0).cpu_percent,
                    static_cast<float>(0.5f / 0.25f * 100.0f * (100.0f / tick_rate())));

    // No ticks spent reads 0; a new process under a reused pid starts over.
    clock.now += 300ms;
    // The fixture is unchanged, so no ticks have been spent since the last computation and the
    // share reads 0.
    info.refresh_processes();
    EXPECT_EQ(info.processes().at(0).cpu_percent, 0.0f);
    clock.now += 300ms;
    // Same pid but a different start_time makes this a new process: its 5000 ticks are not
    // compared with the old 200, so it reads 0 like any first sight.
    fixture.add_process({.pid = 7, .comm = "newcomer", .utime = 5000, .start_time = 9999});
    info.refresh_processes();
    EXPECT_EQ(info.processes().at(0).name, "newcomer");
    EXPECT_EQ(info.processes().at(0).cpu_percent, 0.0f);
}

// A process's share is its CPU time over the time between its own two reads,
// whatever the machine's counters did meanwhile, and never more than one
// processor per thread it has, nor than the machine has.
TEST(SystemInfoProcesses, CpuShareIsTheProcessTimeOverItsOwnSpanWithinItsThreadsAndProcessors)
{
    struct Case {
        const char* what;
        std::uint64_t ticks; // spent between the two reads
        std::chrono::milliseconds span;
        std::uint64_t threads_before, threads_after;
        float percent; // at 100 ticks a second
    };
    const Case cases[] = {
        {"half a processor", 25, 500ms, 1, 1, 50.0f},
        {"the machine's ticks do not matter, the process's span does", 50, 500ms, 1, 1, 100.0f},
        {"a single thread never reads above one processor", 55, 500ms, 1, 1, 100.0f},
        {"two threads may use two processors", 55, 500ms, 2, 2, 110.0f},
        {"threads that ended meanwhile still count", 150, 500ms, 4, 1, 300.0f},
        {"never more than the machine's four processors", 300, 500ms, 8, 8, 400.0f},
        {"a longer span than the nominal interval", 110, 1100ms, 1, 1, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcFixture fixture;
        SamplerClock clock;
        auto info = make_info(fixture, &clock);
        // Four processors, so the machine's cap is 400 %.
        fixture.set_cpu_ticks({{1000, 500}, {1000, 500}, {1000, 500}, {1000, 500}});
        fixture.add_process({.pid = 7, .comm = "worker", .utime = 100, .threads = c.threads_before});
        info.refresh_cpu();
        info.refresh_processes();

        clock.now += c.span;
        // The machine's counters moved by a whole second on every processor.
        fixture.set_cpu_ticks({{1100, 500}, {1100, 500}, {1100, 500}, {1100, 500}});
        // Turns the case's ticks, given at 100 a second, into the kernel's own rate.
        const auto ticks = static_cast<std::uint64_t>(static_cast<double>(c.ticks) * tick_rate() / 100.0);
        fixture.add_process({.pid = 7, .comm = "worker", .utime = 100 + ticks, .threads = c.threads_after});
        info.refresh_cpu();
        info.refresh_processes();
        EXPECT_NEAR(info.processes().at(0).cpu_percent, c.percent, 0.01f);
    }
}

TEST(SystemInfoProcesses, NameIsReadAgainWhenExecChangesIt)
{
    // Seen between fork and exec with its parent's name, then the same
    // process (same start time) runs another program.
    ProcFixture fixture;
    // The row is first read with the parent's name and start time 77.
    fixture.add_process({.pid = 9, .comm = "bash", .start_time = 77});
    auto info = make_info(fixture);
    info.refresh_processes();
    EXPECT_EQ(info.processes().at(0).name, "bash");
    // The start time is the same, so this is the same process; its name must still be read again,
    // and the cut comm then turns into the exe's full file name.
    fixture.add_process({.pid = 9, .comm = "velto-long-work", .start_time = 77, .exe = "/x/velto-long-worker"});
    info.refresh_processes();
    EXPECT_EQ(info.processes().at(0).name, "velto-long-worker");
}

TEST(SystemInfoProcesses, EndedProcessesLeaveTheTable)
{
    ProcFixture fixture;
    fixture.add_process({.pid = 1, .comm = "a"});
    fixture.add_process({.pid = 2, .comm = "b"});
    auto info = make_info(fixture);
    info.refresh_processes();
    EXPECT_EQ(info.processes().size(), 2u);
    fixture.remove("proc/2");
    info.refresh_processes();
    ASSERT_EQ(info.processes().size(), 1u);
    EXPECT_EQ(info.processes()[0].pid, 1u);
    // With the whole proc folder gone, the refresh gives an empty table and does not fail.
    fixture.remove("proc");
    info.refresh_processes();
    EXPECT_TRUE(info.processes().empty());
}

// A process that has ended and waits to be reaped runs no more: it is no
// row. A leader thread that ended while others run is still a process.
TEST(SystemInfoProcesses, AnEndedProcessWaitingToBeReapedIsNotListed)
{
    ProcFixture fixture;
    // A zombie with a single thread is left out. A zombie leader that still has 2 threads is kept.
    // Both hold over two refreshes.
    fixture.add_process({.pid = 5, .comm = "ended", .state = 'Z'});
    fixture.add_process({.pid = 6, .comm = "leader-gone", .state = 'Z', .threads = 2});
    fixture.add_process({.pid = 7, .comm = "running"});
    auto info = make_info(fixture);
    for (int refresh = 0; refresh < 2; ++refresh) {
        info.refresh_processes();
        auto listed = by_pid(info.processes());
        EXPECT_EQ(listed.count(5), 0u) << "refresh " << refresh;
        EXPECT_EQ(listed.count(6), 1u) << "refresh " << refresh;
        EXPECT_EQ(listed.count(7), 1u) << "refresh " << refresh;
    }

    // A real zombie child, read through a SystemInfo with default options, that is, the live
    // /proc. The zombie's parent, which is still running, must be listed.
    auto zombie = test::ZombieChild::start();
    platform::SystemInfo system;
    system.refresh_processes();
    const auto live = by_pid(system.processes());
    EXPECT_EQ(live.count(zombie.zombie.pid), 0u) << "an ended process is listed as a live one";
    EXPECT_EQ(live.count(static_cast<std::uint32_t>(zombie.parent.pid())), 1u);
}

// The kernel's own threads are rows, marked so that no kill is offered for
// them: by the kernel's flag, whatever name a worker has taken.
TEST(SystemInfoProcesses, KernelThreadsAreMarkedByTheKernelsFlag)
{
    // The flags value the fixture writes into stat for a kernel thread; marking follows this
    // field, not the name.
    constexpr std::uint64_t kKernelThread = 0x00200000 | 0x8000 | 0x40;
    ProcFixture fixture;
    fixture.add_process({.pid = 2, .comm = "kthreadd", .flags = kKernelThread});
    fixture.add_process({.pid = 2683, .comm = "kworker/u32:2-writeback", .flags = kKernelThread});
    // Has a kernel-like name but no flags, so it must not be marked.
    fixture.add_process({.pid = 900, .comm = "kworker-lookalike"});
    auto info = make_info(fixture);
    info.refresh_processes();
    // The same worker with a new name on the next refresh keeps its mark.
    fixture.add_process({.pid = 2683, .comm = "kworker/u32:2-events_unbound", .flags = kKernelThread});
    info.refresh_processes();
    const auto listed = by_pid(info.processes());
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed.at(2).kernel_thread);
    EXPECT_TRUE(listed.at(2683).kernel_thread);
    EXPECT_FALSE(listed.at(900).kernel_thread);
}

void add_interface(const ProcFixture& fixture, const std::string& name, const char* type, const char* state)
{
    // The network filter reads each interface's type and operstate from these two files, each
    // written with its trailing newline.
    fixture.write("sys/class/net/" + name + "/type", std::string(type) + "\n");
    fixture.write("sys/class/net/" + name + "/operstate", std::string(state) + "\n");
}

TEST(SystemInfoNetwork, OnlyActiveEthernetAndWirelessInterfaces)
{
    ProcFixture fixture;
    auto info = make_info(fixture);
    // With no proc/net/dev the result is nullopt, which is not the same as an empty list. It is
    // asked again below after the files exist, so the table is read on each call and not when
    // SystemInfo is built.
    EXPECT_FALSE(info.network_interfaces().has_value()); // no table at all

    fixture.write("proc/net/dev",
                  "Inter-|   Receive                                                |  Transmit\n"
                  " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
                  "colls carrier compressed\n"
                  "    lo:    3267      29    0    0    0     0          0         0     3267      29    0    0    0  "
                  "   0       0          0\n"
                  "  eth0: 312160548 9438 0 0 0 0 0 0 340070 4265 0 0 0 0 0 0\n"
                  "wlan0:100 1 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n"
                  "  eth1: 5 1 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
                  "  tun0: 7 1 0 0 0 0 0 0 8 1 0 0 0 0 0 0\n"
                  "  gone: 9 1 0 0 0 0 0 0 9 1 0 0 0 0 0 0\n"
                  "broken line\n");
    add_interface(fixture, "lo", "772", "unknown");
    add_interface(fixture, "eth0", "1", "up");
    add_interface(fixture, "wlan0", "1", "up");
    add_interface(fixture, "eth1", "1", "down");
    add_interface(fixture, "tun0", "65534", "up");
    auto interfaces = info.network_interfaces();
    ASSERT_TRUE(interfaces.has_value());
    ASSERT_EQ(interfaces->size(), 2u);
    EXPECT_EQ((*interfaces)[0].name, "eth0");
    // The first number after the colon is bytes received; the ninth is bytes sent.
    EXPECT_EQ((*interfaces)[0].rx_bytes, 312160548u);
    EXPECT_EQ((*interfaces)[0].tx_bytes, 340070u);
    EXPECT_EQ((*interfaces)[1].name, "wlan0");
    EXPECT_EQ((*interfaces)[1].tx_bytes, 200u);
}

// A block device as /sys shows it: /sys/dev/block/M:m links to its folder,
// and a partition's folder sits inside its disk's.
void add_block_device(const ProcFixture& fixture, const std::string& number, const std::string& disk,
                      const std::string& partition = "")
{
    std::string folder = "sys/devices/virtual/block/" + disk;
    if (!partition.empty()) {
        folder += "/" + partition;
        // A partition's folder has a "partition" file and a whole disk's has a "size" file;
        // nothing else is written.
        fixture.write(folder + "/partition", "1\n");
    } else {
        fixture.write(folder + "/size", "100\n");
    }
    // The link is relative to sys/dev/block; substr(4) drops "sys/", so "../../devices/..."
    // resolves within the fixture's tree.
    fixture.link("sys/dev/block/" + number, "../../" + folder.substr(4));
}

TEST(SystemInfoVolumes, FixedAndRemovableVolumesOncePerDeviceNamedByLabelOrMountPoint)
{
    ProcFixture fixture;
    // Only sda1, sda2, vda, sdb1, sda3 and sda4 give volumes. The second mount of 8:2 at /srv/home
    // is dropped, since each device gives one volume named by its first mount. The proc, loop,
    // tmpfs, sr0 and zram mounts and the broken line are left out. "\040" in a mount point is
    // decoded as a space.
    fixture.write("proc/self/mountinfo", "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                                         "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                         "28 27 8:2 / /home rw,relatime - ext4 /dev/sda2 rw\n"
                                         "29 27 254:0 / /data rw,relatime - xfs /dev/vda rw\n"
                                         "30 27 8:17 / /media/u/stick rw,relatime shared:5 - vfat /dev/sdb1 rw\n"
                                         "31 27 7:0 / /snap/core/1 ro,relatime - squashfs /dev/loop0 ro\n"
                                         "32 27 0:30 / /tmp rw,relatime - tmpfs tmpfs rw\n"
                                         "33 27 11:0 / /media/cdrom ro,relatime - iso9660 /dev/sr0 ro\n"
                                         "34 27 8:2 /srv /srv/home rw,relatime - ext4 /dev/sda2 rw\n"
                                         "35 27 252:0 / /var/cache rw - ext4 /dev/zram0 rw\n"
                                         "36 27 8:3 / /mnt/my\\040disk rw - ext4 /dev/sda3 rw\n"
                                         "37 27 8:4 / /mnt/other rw - ext4 /dev/sda4 rw\n"
                                         "a broken line\n");
    // Both the 11-field and the 17-field line layouts are read. The third and seventh counters are
    // sectors read and written; each counts 512 bytes.
    fixture.write("proc/diskstats", "   8       0 sda 1 2 3 4 5 6 7 8 0 0 0\n"
                                    "   8       1 sda1 10 0 100 0 20 0 200 0 0 0 0 0 0 0 0 0 0\n"
                                    "   8       2 sda2 10 0 4 0 20 0 8 0 0 0 0\n"
                                    " 254       0 vda 1 0 1 0 1 0 1 0 0 0 0\n"
                                    "   8      17 sdb1 1 0 2 0 1 0 3 0 0 0 0\n"
                                    "   7       0 loop0 1 0 9 0 1 0 9 0 0 0 0\n");
    add_block_device(fixture, "8:1", "sda", "sda1");
    add_block_device(fixture, "8:2", "sda", "sda2");
    add_block_device(fixture, "8:3", "sda", "sda3");
    add_block_device(fixture, "8:4", "sda", "sda4");
    add_block_device(fixture, "254:0", "vda");
    add_block_device(fixture, "8:17", "sdb", "sdb1");
    add_block_device(fixture, "7:0", "loop0");
    add_block_device(fixture, "11:0", "sr0");
    add_block_device(fixture, "252:0", "zram0");
    // A label in by-label names its volume in place of the mount point; "\x20" in the link name is
    // decoded as a space.
    fixture.link("dev/disk/by-label/System", "../../sda1");
    fixture.link("dev/disk/by-label/MY\\x20STICK", "../../sdb1");

    auto info = make_info(fixture);
    auto volumes = info.volumes();
    std::vector<std::string> names;
    for (const auto& v : volumes) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"System", "/home", "/data", "MY STICK", "/mnt/my disk", "/mnt/other"}));
    ASSERT_EQ(volumes.size(), 6u);
    EXPECT_EQ(volumes[0].read_bytes, 100u * 512);
    EXPECT_EQ(volumes[0].written_bytes, 200u * 512);
    EXPECT_EQ(volumes[1].read_bytes, 4u * 512);
    EXPECT_EQ(volumes[3].written_bytes, 3u * 512);
    // sda3 has no diskstats line, so its counters are 0; the volume is still listed.
    EXPECT_EQ(volumes[4].read_bytes, 0u); // not in diskstats: counters 0

    fixture.remove("proc/self/mountinfo");
    // mountinfo is read again on each call; once it is gone the list is empty.
    EXPECT_TRUE(info.volumes().empty());
}

} // namespace
} // namespace velto
