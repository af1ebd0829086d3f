// The sampler thread and one whole cycle on a fixture tree.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/sampler.hpp"
#include "platform/host.hpp"
#include "plugin/manager.hpp"
#include "unit/data/proc_fixture.hpp"
#include "unit/plugin/plugin_test_support.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

LhmConfig unreachable_monitor()
{
    LhmConfig lhm;
    lhm.url = "http://127.0.0.1:9"; // discard port: nothing answers
    return lhm;
}

TEST(Sampler, OneCycleOnAFixtureTree)
{
    test::ProcFixture fixture;
    fixture.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Fixture CPU\n");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ticks(8, {1000, 1000});
    fixture.set_cpu_ticks(ticks);
    fixture.write("proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    fixture.add_process({.pid = 100, .comm = "ollama", .rss_pages = 1});
    fixture.add_process({.pid = 101, .comm = "velto-long-work", .exe = "/opt/velto-long-worker-name"});
    fixture.add_process({.pid = 102, .comm = "cargo"});

    SamplerSettings settings;
    settings.lhm = unreachable_monitor();
    settings.ai.known_ai_processes_lower = {"ollama"};
    settings.categories.dev_processes_lower = {"cargo"};
    platform::SystemInfoOptions tree;
    tree.root = fixture.root();
    Sampler sampler(settings, start_plugins, tree);

    Snapshot first = sampler.run_cycle();
    EXPECT_EQ(first.cpu.name, "Fixture CPU");
    EXPECT_EQ(first.cpu.per_core_load.size(), 8u);
    EXPECT_EQ(first.cpu.total_load, 0.0f);
    EXPECT_FALSE(first.cpu.sampled) << "no earlier reading to measure against";
    EXPECT_FLOAT_EQ(first.memory.used_percent, 75.0f);
    EXPECT_FLOAT_EQ(first.memory.used_gb, 6.0f);
    EXPECT_FLOAT_EQ(first.memory.total_gb, 8.0f);
    EXPECT_EQ(first.memory.swap_used_percent, 0.0f);
    EXPECT_TRUE(first.network.interfaces.empty()); // no interface table in the tree
    EXPECT_TRUE(first.disk.devices.empty());
    EXPECT_EQ(first.hostname, platform::host_name().value_or(""));
    ASSERT_EQ(first.processes.size(), 3u);
    for (const ProcessStats& p : first.processes) {
        if (p.pid == 100) {
            EXPECT_EQ(p.category, ProcessCategory::Ai);
        } else if (p.pid == 101) {
            EXPECT_EQ(p.name, "velto-long-worker-name");
        } else {
            EXPECT_EQ(p.category, ProcessCategory::Dev);
        }
    }

    // Processors at 10, 20, ..., 80 percent: the mean is 45.
    for (std::size_t i = 0; i < ticks.size(); ++i) ticks[i] = {1100, 1000 + 90 - 10 * i};
    fixture.set_cpu_ticks(ticks);
    Snapshot second = sampler.run_cycle();
    EXPECT_FLOAT_EQ(second.cpu.per_core_load[7], 80.0f);
    EXPECT_FLOAT_EQ(second.cpu.total_load, 45.0f);
    EXPECT_TRUE(second.cpu.sampled);
    EXPECT_LE(first.taken_at, second.taken_at);
}

// The plugins the program hands in: started once with the configured list,
// then asked each cycle for the file check and for the polls, whose statuses
// and annotations the snapshot carries.
TEST(Sampler, UsesThePluginStepItIsHanded)
{
    struct Calls {
        int starts = 0;
        std::vector<std::string> configured;
        int file_checks = 0;
        int polls = 0;
        std::size_t processes_seen = 0;
    };
    class RecordingStep final : public PluginStep {
    public:
        explicit RecordingStep(Calls& calls) : calls_(calls) {}
        void check_plugins_file() override { ++calls_.file_checks; }
        std::vector<PluginStatus> poll_and_merge(std::vector<ProcessStats>& processes) override
        {
            ++calls_.polls;
            calls_.processes_seen = processes.size();
            for (ProcessStats& p : processes)
                if (p.pid == 102) p.plugin_label = "built by a plugin";
            PluginStatus status;
            status.name = "one";
            status.display_name = "One";
            status.state = PluginState::Running;
            return {status};
        }

    private:
        Calls& calls_;
    };

    test::ProcFixture fixture;
    fixture.write("proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    fixture.add_process({.pid = 102, .comm = "cargo"});
    SamplerSettings settings;
    settings.lhm = unreachable_monitor();
    for (const char* name : {"one", "two"}) {
        PluginConfig plugin;
        plugin.name = name;
        plugin.command = name;
        settings.plugins.push_back(plugin);
    }
    platform::SystemInfoOptions tree;
    tree.root = fixture.root();

    Calls calls;
    Sampler sampler(
        settings,
        [&](std::vector<PluginConfig> configured) -> std::unique_ptr<PluginStep> {
            ++calls.starts;
            for (const PluginConfig& c : configured) calls.configured.push_back(c.name);
            return std::make_unique<RecordingStep>(calls);
        },
        tree);
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.configured, (std::vector<std::string>{"one", "two"}));

    for (int cycle = 1; cycle <= 2; ++cycle) {
        const Snapshot snapshot = sampler.run_cycle();
        EXPECT_EQ(calls.file_checks, cycle);
        EXPECT_EQ(calls.polls, cycle);
        EXPECT_EQ(calls.processes_seen, 1u);
        ASSERT_EQ(snapshot.plugins.size(), 1u);
        EXPECT_EQ(snapshot.plugins[0].display_name, "One");
        ASSERT_EQ(snapshot.processes.size(), 1u);
        EXPECT_EQ(snapshot.processes[0].plugin_label, "built by a plugin");
    }
    EXPECT_EQ(calls.starts, 1);
}

TEST(Sampler, ThreadSendsAtOnceTakesIntervalChangesAtTheNextSleepAndEndsWithoutReceiver)
{
    auto interval = std::make_shared<std::atomic<std::uint64_t>>(400);
    auto [sender, receiver] = make_channel<Snapshot>();
    std::thread thread(
        run_sampler, std::move(sender),
        SamplerOptions{{AiConfig{}, unreachable_monitor(), CategoriesConfig{}, {}}, interval, nullptr, start_plugins});
    std::optional<Receiver<Snapshot>> snapshots(std::move(receiver));

    std::optional<Snapshot> first = snapshots->receive_for(20s);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->processes.empty());
    EXPECT_FALSE(first->cpu.per_core_load.empty());
    for (const InterfaceStats& i : first->network.interfaces) EXPECT_EQ(i.rx_bytes_per_sec, 0.0);

    // Shortened during the sleep: that sleep still lasts its 400 ms, the
    // following ones none at all. The sampler reads the interval right after
    // its send; give it a moment to be inside that sleep.
    std::this_thread::sleep_for(150ms);
    interval->store(0);
    const Clock::time_point after_first = Clock::now();
    std::optional<Snapshot> second = snapshots->receive_for(20s);
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(second->taken_at - first->taken_at, 390ms);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(snapshots->receive_for(20s).has_value());
    EXPECT_LT(Clock::now() - after_first, 10s);

    snapshots.reset(); // the thread ends at its next send
    thread.join();
}

class SamplerStopTest : public test::PluginHostTest {};

// A stop wakes the sampler from its sleep; it shuts its plugins down, one
// that ignores its shutdown line and SIGTERM included, with the helper
// process it started, and returns.
TEST_F(SamplerStopTest, StopEndsEveryPluginAndTheSampler)
{
    auto interval = std::make_shared<std::atomic<std::uint64_t>>(600'000); // only a stop ends this sleep
    auto stop = std::make_shared<SamplerStop>();
    auto [sender, receiver] = make_channel<Snapshot>();
    const std::vector<PluginConfig> plugins{
        test::fake_plugin("stubborn", {"stubborn", "--pid-dir", pid_dir().string()}, 200)};
    std::thread thread(
        run_sampler, std::move(sender),
        SamplerOptions{
            {AiConfig{}, unreachable_monitor(), CategoriesConfig{}, plugins}, interval, stop, start_plugins});

    ASSERT_TRUE(receiver.receive_for(20s).has_value());
    for (int i = 0; i < 1000 && test::live_recorded_pids(pid_dir()).size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(test::live_recorded_pids(pid_dir()).size(), 2u) << "the plugin and its helper never both ran";

    const Clock::time_point asked = Clock::now();
    stop->request();
    EXPECT_TRUE(stop->wait_stopped(10s));
    EXPECT_LT(Clock::now() - asked, kSamplerStopWait);
    thread.join();
    EXPECT_EQ(test::live_recorded_pids(pid_dir()), std::vector<int>{});
    EXPECT_FALSE(receiver.receive_for(0ms).has_value()) << "no cycle after the stop";
}

} // namespace
} // namespace velto
