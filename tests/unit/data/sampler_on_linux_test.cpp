// One whole sampler cycle on a fixture tree standing in for /proc, /sys and
// /dev, which only the Linux side of the platform layer reads.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/sampler.hpp"
#include "platform/host.hpp"
#include "plugin/manager.hpp"
#include "unit/data/proc_fixture.hpp"

namespace velto {
namespace {

LhmConfig unreachable_fixture_monitor()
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
    settings.lhm = unreachable_fixture_monitor();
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
    settings.lhm = unreachable_fixture_monitor();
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

} // namespace
} // namespace velto
