// velto-tui's plugins from outside: a plugin that never reads its input,
// ignores SIGTERM and keeps a helper process in its group is gone, helper
// and all, on every way out of the program and when the registry drops it
// while the program runs.
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/process_state.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "tui_e2e/tui_session.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// The stubborn plugin's pids as it recorded them, once both (it and its
// helper) are there.
class StubbornPlugin {
public:
    StubbornPlugin() : config_(home_ / "config")
    {
        home_.write("config/velto/settings.toml", "telemetry_prompted = true\n");
        home_.write("config/velto/plugins.toml", "[[plugins]]\n"
                                                 "name = \"stubborn\"\n"
                                                 "command = \"" VELTO_FAKE_PLUGIN "\"\n"
                                                 "args = [\"stubborn\", \"--pid-dir\", \"" +
                                                     (home_ / "pids").string() +
                                                     "\"]\n"
                                                     "timeout_ms = 300\n");
        std::filesystem::create_directories(home_ / "pids");
    }
    ~StubbornPlugin()
    {
        for (int pid : pids())
            if (test::process_running(pid)) ::kill(pid, SIGKILL);
    }

    std::map<std::string, std::string> env() const { return {{"XDG_CONFIG_HOME", config_.string()}}; }
    std::map<std::string, std::optional<std::string>> command_env() const
    {
        return {{"XDG_CONFIG_HOME", config_.string()}, {"VELTO_LOG", std::nullopt}};
    }

    std::vector<int> pids() const { return test::recorded_pids(home_ / "pids"); }
    bool started() const
    {
        return test::wait_until([&] {
            const auto recorded = pids();
            return recorded.size() == 2 && test::process_running(recorded[0]) && test::process_running(recorded[1]);
        });
    }
    // The plugin itself: the leader of the group it shares with its helper.
    int leader() const
    {
        for (int pid : pids())
            if (auto stat = test::proc_stat(pid); stat && stat->group == pid) return pid;
        return -1;
    }
    std::vector<int> survivors(const std::vector<int>& watched) const
    {
        std::vector<int> left;
        test::wait_until(
            [&] {
                left.clear();
                for (int pid : watched)
                    if (test::process_running(pid)) left.push_back(pid);
                return left.empty();
            },
            15s);
        return left;
    }

private:
    TempDir home_;
    std::filesystem::path config_;
};

// The pane's shell has one child: velto-tui.
pid_t tui_pid(Tui& tui)
{
    const std::string shell = tui.pane().format("#{pane_pid}");
    const std::string children = test::read_text("/proc/" + shell + "/task/" + shell + "/children");
    return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
}

struct WayOut {
    std::string name;
    std::string key = {};                   // typed into the program
    int signal = 0;                         // sent to the program
    std::vector<std::string> registry = {}; // `velto-tui plugins ...` while it runs, then q
    int exit_code = 0;
    bool helper_gone = true; // after SIGKILL no code of ours can end the helper
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

// Each way out, in the plain and the sanitized build.
class PluginsEndWithTheProgram : public ::testing::TestWithParam<std::tuple<WayOut, bool>> {};

TEST_P(PluginsEndWithTheProgram, LeavingNoPluginProcessBehind)
{
    const auto& [way, sanitized] = GetParam();
    StubbornPlugin plugin;
    Tui tui({.env = plugin.env(), .sanitized = sanitized});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    ASSERT_TRUE(plugin.started()) << "the plugin and its helper never both ran";
    const int leader = plugin.leader();
    ASSERT_GT(leader, 0);

    if (!way.key.empty()) tui.pane().type(way.key);
    if (way.signal != 0) {
        ASSERT_EQ(::kill(tui_pid(tui), way.signal), 0);
    }
    if (!way.registry.empty()) {
        std::vector<std::string> args{"plugins"};
        args.insert(args.end(), way.registry.begin(), way.registry.end());
        test::ProgramOptions options;
        options.env = plugin.command_env();
        const auto changed = test::run_program(test::bin_path("velto-tui", sanitized), args, options);
        ASSERT_EQ(changed.exit_code, 0) << changed.err;
        // Gone while the program still runs.
        EXPECT_EQ(plugin.survivors(plugin.pids()), std::vector<int>{});
        EXPECT_EQ(tui.pane().format("#{alternate_on}"), "1");
        tui.pane().type("q");
    }

    EXPECT_EQ(tui.exit_code(), way.exit_code);
    const std::vector<int> watched = way.helper_gone ? plugin.pids() : std::vector<int>{leader};
    EXPECT_EQ(plugin.survivors(watched), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    TerminalProgram, PluginsEndWithTheProgram,
    ::testing::Combine(
        ::testing::Values(
            WayOut{.name = "q", .key = "q"}, WayOut{.name = "sigterm", .signal = SIGTERM, .exit_code = 128 + SIGTERM},
            WayOut{.name = "sighup", .signal = SIGHUP, .exit_code = 128 + SIGHUP},
            WayOut{.name = "sigint", .signal = SIGINT, .exit_code = 128 + SIGINT},
            WayOut{.name = "remove", .registry = {"remove", "stubborn"}},
            WayOut{.name = "disable", .registry = {"disable", "stubborn"}},
            WayOut{.name = "sigkill", .signal = SIGKILL, .exit_code = 128 + SIGKILL, .helper_gone = false}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_sanitized" : "_plain");
    });

} // namespace
} // namespace velto
