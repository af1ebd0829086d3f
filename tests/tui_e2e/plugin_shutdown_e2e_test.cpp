// velto-tui's plugins from outside: a plugin that never reads its input,
// ignores SIGTERM and keeps a helper process in its group is gone, helper
// and all, on every way out of the program (killed outright and crashed
// included) and when the registry drops it while the program runs; so is a
// helper that left the plugin's session.
#include <algorithm>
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

// The fake plugin's pids as it recorded them, once both (it and its helper)
// are there; by default the stubborn one.
class StubbornPlugin {
public:
    explicit StubbornPlugin(const std::string& mode = "stubborn") : config_(home_ / "config")
    {
        home_.write("config/velto/settings.toml", "telemetry_prompted = true\n");
        home_.write("config/velto/plugins.toml", "[[plugins]]\n"
                                                 "name = \"stubborn\"\n"
                                                 "command = \"" VELTO_FAKE_PLUGIN "\"\n"
                                                 "args = [\"" +
                                                     mode + "\", \"--pid-dir\", \"" + (home_ / "pids").string() +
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
    bool started() const { return test::plugin_and_helper_started(home_ / "pids"); }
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

struct WayOut {
    std::string name;
    std::string key = {};                   // typed into the program
    int signal = 0;                         // sent to the program
    std::vector<std::string> registry = {}; // `velto-tui plugins ...` while it runs, then q
    std::optional<int> exit_code = 0;       // none: a sanitizer's own handler may end a crash its way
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
        ASSERT_EQ(::kill(tui.program_pid(), way.signal), 0);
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

    if (way.exit_code)
        EXPECT_EQ(tui.exit_code(), way.exit_code);
    else
        EXPECT_TRUE(tui.exit_code().has_value());
    EXPECT_EQ(plugin.survivors(plugin.pids()), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    TerminalProgram, PluginsEndWithTheProgram,
    ::testing::Combine(::testing::Values(WayOut{.name = "q", .key = "q"},
                                         WayOut{.name = "sigterm", .signal = SIGTERM, .exit_code = 128 + SIGTERM},
                                         WayOut{.name = "sighup", .signal = SIGHUP, .exit_code = 128 + SIGHUP},
                                         WayOut{.name = "sigint", .signal = SIGINT, .exit_code = 128 + SIGINT},
                                         WayOut{.name = "remove", .registry = {"remove", "stubborn"}},
                                         WayOut{.name = "disable", .registry = {"disable", "stubborn"}},
                                         WayOut{.name = "sigkill", .signal = SIGKILL, .exit_code = 128 + SIGKILL},
                                         WayOut{.name = "sigsegv", .signal = SIGSEGV, .exit_code = std::nullopt},
                                         WayOut{.name = "sigabrt", .signal = SIGABRT, .exit_code = 128 + SIGABRT}),
                       ::testing::Bool()),
    [](const auto& param_info) {
        return std::get<0>(param_info.param).name + (std::get<1>(param_info.param) ? "_sanitized" : "_plain");
    });

// A helper in a session of its own, started directly or by a double fork:
// gone too when the program is killed outright or crashes.
class HelpersOutsideTheGroupEndWithTheProgram : public ::testing::TestWithParam<std::tuple<std::string, int, bool>> {};

TEST_P(HelpersOutsideTheGroupEndWithTheProgram, LeavingNoPluginProcessBehind)
{
    const auto& [mode, signal, sanitized] = GetParam();
    StubbornPlugin plugin(mode);
    Tui tui({.env = plugin.env(), .sanitized = sanitized});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    ASSERT_TRUE(plugin.started()) << "the plugin and its helper never both ran";
    ASSERT_EQ(::kill(tui.program_pid(), signal), 0);
    EXPECT_TRUE(tui.exit_code().has_value());
    EXPECT_EQ(plugin.survivors(plugin.pids()), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(TerminalProgram, HelpersOutsideTheGroupEndWithTheProgram,
                         ::testing::Combine(::testing::Values("setsid-helper", "daemon-helper"),
                                            ::testing::Values(SIGKILL, SIGSEGV), ::testing::Bool()),
                         [](const auto& param_info) {
                             std::string name = std::get<0>(param_info.param) +
                                                (std::get<1>(param_info.param) == SIGKILL ? "_sigkill" : "_sigsegv") +
                                                (std::get<2>(param_info.param) ? "_sanitized" : "_plain");
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace velto
