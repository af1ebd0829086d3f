#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "plugin/manager.hpp"
#include "plugin/store.hpp"
#include "plugin_test_support.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::fake_plugin;

class PluginManagerTest : public test::PluginHostTest {
protected:
    PluginManagerTest() : store(*plugin_store_paths_in(base.path() / "velto")) {}

    std::unique_ptr<PluginManager> make_manager(std::vector<PluginConfig> configured = {})
    {
        return std::make_unique<PluginManager>(std::move(configured), store, store.plugins_dir, clock);
    }

    // The fake plugin with its pid recorded, and every line it reads in `record`.
    PluginConfig plugin(std::string name, std::string mode, std::vector<std::string> extra = {},
                        std::uint64_t timeout_ms = 2000)
    {
        std::vector<std::string> args{std::move(mode), "--pid-dir", pid_dir().string(), "--record",
                                      record_of(name).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return fake_plugin(std::move(name), std::move(args), timeout_ms);
    }

    std::filesystem::path record_of(const std::string& name) const { return base.path() / (name + ".log"); }

    std::vector<std::string> lines_read_by(const std::string& name) const
    {
        std::vector<std::string> lines;
        std::string text = test::read_text(record_of(name));
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    void write_registry(const std::vector<PluginConfig>& plugins)
    {
        std::vector<ManagedPluginEntry> entries;
        for (const PluginConfig& p : plugins)
            entries.push_back(ManagedPluginEntry{p.name, p.command, p.args, p.enabled, p.timeout_ms, "", "", ""});
        ASSERT_TRUE(save_plugins_toml(store.plugins_file, entries).ok());
    }

    static std::vector<std::string> names(const std::vector<PluginStatus>& statuses)
    {
        std::vector<std::string> out;
        for (const PluginStatus& s : statuses) out.push_back(s.name + "/" + s.display_name);
        return out;
    }

    static std::vector<int> pids(const PluginManager& manager)
    {
        std::vector<int> out;
        for (const PluginProcess& p : manager.plugins()) out.push_back(p.child ? p.child->process.pid() : -1);
        return out;
    }

    test::TempDir base;
    PluginStorePaths store;
    test::FakeClock clock;
    std::vector<ProcessStats> processes;
};

TEST_F(PluginManagerTest, WithoutPluginsNothingIsPolledOrChanged)
{
    processes.push_back(ProcessStats{42, "python", 1.0f, 10, std::nullopt, false, AiState::None, ProcessCategory::None,
                                     std::nullopt, 0});
    const auto before = processes;
    {
        auto manager = make_manager();
        manager->check_plugins_file();
        EXPECT_TRUE(manager->poll_and_merge(processes).empty());
    }
    EXPECT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].plugin_label, before[0].plugin_label);
    EXPECT_EQ(clock.slept, 0ms); // no reload, and nothing to shut down
}

TEST_F(PluginManagerTest, RunsConfiguredThenManagedEntriesAndSendsEveryoneTheSameRequest)
{
    write_registry({plugin("off", "answer"), plugin("twice", "answer", {"--name", "Twice"})});
    std::vector<PluginConfig> list = {plugin("twice", "answer")};
    std::vector<ManagedPluginEntry> entries = *load_managed_plugins(store.plugins_file);
    entries[0].enabled = false;
    ASSERT_TRUE(save_plugins_toml(store.plugins_file, entries).ok());

    auto manager = make_manager(list);
    processes.push_back(ProcessStats{7, "a\"b", 0, 0, 99, false, AiState::None, ProcessCategory::None, "x", 0});
    auto statuses = manager->poll_and_merge(processes);
    EXPECT_EQ(names(statuses), (std::vector<std::string>{"twice/twice", "twice/Twice"}));
    EXPECT_EQ(statuses[0].state, PluginState::Running);
    EXPECT_EQ(statuses[1].response->status, "poll #1");

    // Both children share the record file name; each wrote the one request.
    const std::string request =
        "{\"type\":\"poll\",\"timestamp_ms\":1700000000000,\"processes\":[{\"pid\":7,\"name\":\"a\\\"b\","
        "\"vram_bytes\":99}]}";
    EXPECT_EQ(lines_read_by("twice"), (std::vector<std::string>{request, request}));
    EXPECT_TRUE(lines_read_by("off").empty());
}

TEST(PluginAnnotationMerge, LastPluginWinsPerFieldAndOnlyKnownTextsCount)
{
    auto status_with = [](std::vector<ProcessAnnotation> notes) {
        PluginStatus s;
        s.response = PollResponse{};
        s.response->process_annotations = std::move(notes);
        return s;
    };
    std::vector<ProcessStats> processes(4);
    processes[0].pid = 42;
    processes[1].pid = 43;
    processes[1].is_ai_workload = false;
    processes[2].pid = 44;
    processes[2].category = ProcessCategory::Watch;
    processes[2].ai_state = AiState::Idle;
    processes[3].pid = 42; // a later duplicate pid is never reached

    std::vector<PluginStatus> statuses = {
        status_with({{42, "alpha", "dev", "loading"}, {43, "", "ai", std::nullopt}, {999, "ghost", "ai", "idle"}}),
        PluginStatus{}, // never answered
        status_with({{42, "beta", std::nullopt, std::nullopt},
                     {44, std::nullopt, "AI", "none"},
                     {44, std::nullopt, "gpu", "Inferring"},
                     {43, std::nullopt, std::nullopt, "inferring"}}),
    };
    merge_plugin_annotations(statuses, processes);

    EXPECT_EQ(processes[0].plugin_label, "beta");
    EXPECT_EQ(processes[0].category, ProcessCategory::Dev);
    EXPECT_EQ(processes[0].ai_state, AiState::Loading);
    EXPECT_EQ(processes[1].plugin_label, "");
    EXPECT_EQ(processes[1].category, ProcessCategory::Ai);
    EXPECT_FALSE(processes[1].is_ai_workload);
    EXPECT_EQ(processes[1].ai_state, AiState::Inferring);
    EXPECT_EQ(processes[2].plugin_label, std::nullopt);
    EXPECT_EQ(processes[2].category, ProcessCategory::Watch);
    EXPECT_EQ(processes[2].ai_state, AiState::Idle);
    EXPECT_EQ(processes[3].plugin_label, std::nullopt);
}

TEST_F(PluginManagerTest, FailingStartIsRetriedWithGrowingBackoff)
{
    log::ScopedCapture logs;
    auto manager = make_manager({PluginConfig{"gone", "velto-no-such-program", {}, true, 2000}});
    const PluginProcess& record = manager->plugins().at(0);
    ASSERT_EQ(record.state, PluginState::Crashed);
    ASSERT_EQ(record.restart_count, 1u);

    // Seconds between attempts 2, 3, 4, ...: each comes at the first cycle
    // once its wait has passed, not a second earlier.
    for (int wait : {2, 4, 8, 16, 30, 30}) {
        const std::uint32_t count = record.restart_count;
        clock.advance(std::chrono::seconds(wait) - 1ms);
        manager->poll_and_merge(processes);
        EXPECT_EQ(record.restart_count, count) << "respawned early, wait " << wait;
        clock.advance(1ms);
        manager->poll_and_merge(processes);
        EXPECT_EQ(record.restart_count, count + 1) << "not respawned after " << wait;
    }
    const auto respawns = logs.texts(log::target("plugin", log::Owner::Program), log::Level::Info);
    ASSERT_EQ(respawns.size(), 6u);
    EXPECT_EQ(respawns.front(), "Respawning plugin 'gone' (attempt 2)");
    EXPECT_EQ(respawns.back(), "Respawning plugin 'gone' (attempt 7)");
}

TEST_F(PluginManagerTest, RespawnedPluginIsPolledInTheSameCycleAndDeathsKeepCounting)
{
    auto manager = make_manager({plugin("flaky", "crash", {"--polls", "1"})});
    const PluginProcess& record = manager->plugins().at(0);
    manager->poll_and_merge(processes);
    ASSERT_EQ(record.state, PluginState::Running);
    // Polled until a poll finds the child gone.
    auto poll_until_crashed = [&] {
        test::wait_until([&] {
            manager->poll_and_merge(processes);
            return record.state == PluginState::Crashed;
        });
    };
    poll_until_crashed();
    ASSERT_EQ(record.state, PluginState::Crashed);
    EXPECT_EQ(record.last_response->status, "poll #1");

    clock.advance(2s);
    auto statuses = manager->poll_and_merge(processes);
    EXPECT_EQ(statuses[0].state, PluginState::Running);
    EXPECT_EQ(record.restart_count, 1u);
    EXPECT_EQ(lines_read_by("flaky").size(), 2u); // one poll per child

    poll_until_crashed();
    ASSERT_EQ(record.restart_count, 2u);
    clock.advance(3s);
    manager->poll_and_merge(processes);
    EXPECT_EQ(record.state, PluginState::Crashed) << "the second respawn waits 4 s";
    clock.advance(1s);
    manager->poll_and_merge(processes);
    EXPECT_EQ(record.state, PluginState::Running);
}

// A plugin that writes without end is restarted with the usual backoff, at
// the cost of a few MiB read, and the plugin beside it answers every cycle.
TEST_F(PluginManagerTest, AFloodingPluginIsRestartedAndItsNeighbourAnswersEveryCycle)
{
    auto manager = make_manager({plugin("flood", "flood", {}, 60000), plugin("good", "answer", {}, 60000)});
    const PluginProcess& flood = manager->plugins().at(0);
    const PluginProcess& good = manager->plugins().at(1);
    constexpr int kCycles = 6;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        manager->poll_and_merge(processes);
        ASSERT_TRUE(good.last_response.has_value());
        EXPECT_EQ(good.last_response->status, "poll #" + std::to_string(cycle));
        EXPECT_EQ(good.state, PluginState::Running);
        // The first poll meets the line over the cap, the second the flood.
        if (cycle == 2) {
            EXPECT_EQ(flood.state, PluginState::Crashed) << "a flooding plugin was not restarted";
            EXPECT_EQ(flood.restart_count, 1u);
        }
        if (cycle == 3) {
            clock.advance(2s);
            EXPECT_EQ(flood.state, PluginState::Crashed) << "respawned before its backoff";
        }
    }
    EXPECT_EQ(flood.restart_count, 2u) << "respawned after 2 s and flooded again";
}

TEST_F(PluginManagerTest, ChangedRegistryShutsOldChildrenDownAndStartsTheNewList)
{
    log::ScopedCapture logs;
    write_registry({plugin("old", "answer")});
    auto manager = make_manager({plugin("conf", "ignore-shutdown")});
    manager->poll_and_merge(processes);
    const std::vector<int> first = pids(*manager);
    ASSERT_EQ(first.size(), 2u);

    manager->check_plugins_file();
    EXPECT_EQ(pids(*manager), first) << "nothing changed, nothing reloaded";
    EXPECT_EQ(clock.slept, 0ms);

    write_registry({plugin("new", "answer")});
    manager->check_plugins_file();
    EXPECT_EQ(clock.slept, 200ms);
    EXPECT_EQ(names(manager->plugin_statuses()), (std::vector<std::string>{"conf/conf", "new/new"}));
    EXPECT_EQ(lines_read_by("old").back(), "{\"type\":\"shutdown\"}");
    const std::vector<int> second = pids(*manager);
    for (int pid : first) EXPECT_EQ(std::count(second.begin(), second.end(), pid), 0);
    // The plugin that ignores the shutdown line was killed and reaped.
    EXPECT_EQ(test::own_children().size(), 2u);
    EXPECT_EQ(manager->plugins()[0].state, PluginState::Starting);

    // A rewrite with the same text still counts, within the same clock tick too.
    write_registry({plugin("new", "answer")});
    manager->check_plugins_file();
    EXPECT_EQ(clock.slept, 400ms);

    std::filesystem::remove(store.plugins_file);
    manager->check_plugins_file();
    EXPECT_EQ(names(manager->plugin_statuses()), (std::vector<std::string>{"conf/conf"}));
    manager->check_plugins_file();
    EXPECT_EQ(clock.slept, 600ms) << "a missing file reloads once";

    write_registry({plugin("back", "answer"), plugin("off", "answer")});
    manager->check_plugins_file();
    EXPECT_EQ(names(manager->plugin_statuses()), (std::vector<std::string>{"conf/conf", "back/back", "off/off"}));
    EXPECT_EQ(clock.slept, 800ms);
    const auto reloads = logs.texts(log::target("data", log::Owner::Program), log::Level::Info);
    ASSERT_EQ(reloads.size(), 4u);
    EXPECT_EQ(reloads[2], "plugins.toml changed, reloading plugin manager (1 plugin(s))");
    EXPECT_EQ(reloads[3], "plugins.toml changed, reloading plugin manager (3 plugin(s))");
}

TEST_F(PluginManagerTest, UnreadableRegistryAtReloadStillStartsTheConfiguredPlugins)
{
    write_registry({plugin("managed", "answer")});
    auto manager = make_manager({plugin("conf", "answer")});
    test::write_text(store.plugins_file, "[[plugins]]\nname = \"no command\"\n");
    manager->check_plugins_file();
    EXPECT_EQ(names(manager->plugin_statuses()), (std::vector<std::string>{"conf/conf"}));
    EXPECT_TRUE(manager->plugins()[0].child);
}

TEST_F(PluginManagerTest, EndingTheSamplerShutsEveryChildDownAndReapsIt)
{
    {
        auto manager = make_manager(
            {plugin("polite", "answer"), plugin("stubborn", "ignore-shutdown"), plugin("deaf", "deaf", {}, 100)});
        manager->poll_and_merge(processes);
        EXPECT_EQ(test::own_children().size(), 3u);
    }
    EXPECT_EQ(clock.slept, 200ms);
    EXPECT_EQ(lines_read_by("polite").back(), "{\"type\":\"shutdown\"}");
    EXPECT_EQ(lines_read_by("stubborn").back(), "{\"type\":\"shutdown\"}");
    // TearDown checks that none of the three is left.
}

TEST_F(PluginManagerTest, MisbehavingPluginsDelayACycleByNoMoreThanTheirTimeouts)
{
    // A request far larger than a pipe holds, so the deaf plugin blocks our write.
    for (std::uint32_t pid = 0; pid < 5000; ++pid)
        processes.push_back(ProcessStats{pid, "process-with-a-long-name", 0, 0, std::nullopt, false, AiState::None,
                                         ProcessCategory::None, std::nullopt, 0});
    auto cycle_time = [&](PluginManager& manager) {
        const auto begin = std::chrono::steady_clock::now();
        auto statuses = manager.poll_and_merge(processes);
        return std::make_pair(std::chrono::steady_clock::now() - begin, std::move(statuses));
    };
    // What a cycle costs on this machine, now, without waiting for anyone:
    // four plugins that answer at once, the first time just started.
    std::chrono::steady_clock::duration baseline{};
    {
        auto answering = make_manager(
            {plugin("a1", "answer"), plugin("a2", "answer"), plugin("a3", "answer"), plugin("a4", "answer")});
        for (int cycle = 0; cycle < 2; ++cycle) baseline = std::max(baseline, cycle_time(*answering).first);
    }

    auto manager =
        make_manager({plugin("silent", "silent", {}, 400), plugin("deaf", "deaf", {}, 400),
                      plugin("late", "answer", {"--delay-ms", "2000"}, 400), plugin("good", "answer", {}, 1000)});
    for (int cycle = 0; cycle < 2; ++cycle) {
        auto [took, statuses] = cycle_time(*manager);
        // Bounded by the three time-outs beyond what a cycle costs anyway; a
        // plugin that could hold the cycle (a blocked write, a wait for the
        // late answer, a wait without end) would hold it longer.
        EXPECT_LT(took, 3 * 400ms + 2 * baseline)
            << "cycle " << cycle
            << ", a cycle without waiting: " << std::chrono::duration_cast<std::chrono::milliseconds>(baseline).count()
            << " ms";
        EXPECT_EQ(statuses[3].state, PluginState::Running);
    }
}

} // namespace
} // namespace velto
