// What a plugin child holds, read from /proc, which only Linux has.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <thread>

#include "plugin_process_fixture.hpp"
#include "support/process_state.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::PluginProcessTest;

TEST_F(PluginProcessTest, ChildrenInheritOnlyTheirOwnStreams)
{
    PluginProcess first = started("silent");
    PluginProcess second = started("silent");
    const auto fd_dir = "/proc/" + std::to_string(second.child->process.pid()) + "/fd";
    std::vector<std::string> fds;
    // Once it runs the plugin's program: until then it holds what the fork gave it.
    test::wait_until([&] { return (fds = test::list_names(fd_dir)).size() == 3; });
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << "a pipe of another plugin leaked";
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink(fd_dir + "/2", ec), "/dev/null");
}

// A keeper killed before its work was done, by its own plugin or from
// outside, ends nothing itself: what the plugin left, in its group or a
// session of its own, is ended all the same.
TEST_F(PluginProcessTest, WhatALostKeeperLeftIsEnded)
{
    constexpr const char* kHelpers = R"(sleep 600 & : > "$1/$!"; setsid sleep 600 & : > "$1/$!"; )";
    const struct {
        const char* what;
        std::string script;
        bool killed_from_outside;
    } cases[] = {
        {"the plugin kills its keeper", std::string(kHelpers) + "kill -9 $PPID; sleep 600", false},
        {"the keeper is killed from outside", std::string(kHelpers) + "exec sleep 600", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir helpers;
        PluginProcess plugin;
        plugin.config = PluginConfig{"script", "sh", {"-c", c.script, "script", helpers.path().string()}, true, 60000};
        spawn_plugin(plugin, std::nullopt, clock);
        ASSERT_TRUE(plugin.child);
        ASSERT_TRUE(test::plugin_and_helper_started(helpers.path()));
        if (c.killed_from_outside) {
            const auto plugin_stat = test::proc_stat(plugin.child->process.pid());
            ASSERT_TRUE(plugin_stat.has_value());
            ASSERT_EQ(::kill(plugin_stat->parent, SIGKILL), 0);
        }
        EXPECT_TRUE(test::wait_until([&] { return !plugin.child->process.is_running(); }));
        EXPECT_EQ(test::recorded_pids_left_running(helpers.path()), std::vector<int>{})
            << "a helper outlived its lost keeper";
    }
}

} // namespace
} // namespace velto
