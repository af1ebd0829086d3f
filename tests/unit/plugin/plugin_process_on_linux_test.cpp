// What a plugin child holds, read from /proc, which only Linux has.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin_process_fixture.hpp"
#include "stopped_keeper.hpp"
#include "support/ends_by_itself.hpp"
#include "support/process_state.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::ends_by_itself;
using test::PluginProcessTest;

// Starts `sleep 600` with `entry` as its whole environment, as a shell
// outside the program would; a child of the test, not of any keeper.
class Stranger {
public:
    explicit Stranger(const std::string& entry) : entry_(entry)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
            char* const envp[] = {entry_.data(), nullptr};
            ::execve("/bin/sleep", argv, envp);
            ::_exit(127);
        }
    }
    ~Stranger()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

    int pid() const { return pid_; }
    // Once it runs sleep with its mark, rather than the test's image.
    bool carries_its_entry() const
    {
        try {
            const std::string environment = test::read_text("/proc/" + std::to_string(pid_) + "/environ");
            return environment == entry_ + '\0';
        } catch (const std::ios_base::failure&) {
            return false;
        }
    }

private:
    std::string entry_;
    pid_t pid_ = -1;
};

// The value of `name` in a process's environment; empty when it has none.
std::string environment_value(int pid, const std::string& name)
{
    const std::string environment = test::read_text("/proc/" + std::to_string(pid) + "/environ");
    const std::string prefix = name + "=";
    for (std::size_t at = 0; at < environment.size();) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string::npos) end = environment.size();
        if (environment.compare(at, prefix.size(), prefix) == 0)
            return environment.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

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

// What a lost keeper left is found by the keeper's own mark, and by nothing
// a process outside the program may carry: strangers started from outside
// with the keeper's pid as their mark (as marks once were), with a mark
// a character short of the keeper's, or one longer, live on.
TEST_F(PluginProcessTest, ALostKeepersEndSparesStrangersWithLookalikeMarks)
{
    test::TempDir helpers;
    PluginProcess plugin;
    plugin.config = PluginConfig{"script",
                                 "sh",
                                 {"-c", R"(sleep 600 & : > "$1/$!"; setsid sleep 600 & : > "$1/$!"; exec sleep 600)",
                                  "script", helpers.path().string()},
                                 true,
                                 60000};
    spawn_plugin(plugin, std::nullopt, clock);
    ASSERT_TRUE(plugin.child);
    ASSERT_TRUE(test::plugin_and_helper_started(helpers.path()));
    const int child = plugin.child->process.pid();
    const auto child_stat = test::proc_stat(child);
    ASSERT_TRUE(child_stat.has_value());
    const int keeper = child_stat->parent;
    const std::string mark = environment_value(child, "VELTO_KEEPER");
    ASSERT_FALSE(mark.empty());

    const std::string lookalikes[] = {
        "VELTO_KEEPER=" + std::to_string(keeper),
        "VELTO_KEEPER=" + mark.substr(0, mark.size() - 1),
        "VELTO_KEEPER=" + mark + "0",
    };
    std::vector<std::unique_ptr<Stranger>> strangers;
    for (const std::string& entry : lookalikes) strangers.push_back(std::make_unique<Stranger>(entry));
    for (const auto& stranger : strangers) ASSERT_TRUE(test::wait_until([&] { return stranger->carries_its_entry(); }));

    ASSERT_EQ(::kill(keeper, SIGKILL), 0);
    EXPECT_TRUE(test::wait_until([&] { return !plugin.child->process.is_running(); }));
    EXPECT_EQ(test::recorded_pids_left_running(helpers.path()), std::vector<int>{})
        << "a helper outlived its lost keeper";
    for (std::size_t i = 0; i < strangers.size(); ++i)
        EXPECT_TRUE(test::process_running(strangers[i]->pid())) << "killed: a stranger with " << lookalikes[i];
}

// A plugin that stops its keeper holds up neither the look at whether it
// runs nor its end, and leaves nothing behind: its keeper is let go on and
// ends what the plugin started, a helper in a session of its own without
// the keeper's mark in its environment too.
TEST_F(PluginProcessTest, APluginThatStopsItsKeeperHoldsNothingUp)
{
    constexpr const char* kStopKeeper =
        R"(sleep 600 & : > "$1/$!"; setsid sleep 600 & : > "$1/$!"; setsid env -i sleep 600 & : > "$1/$!"; )"
        R"(echo $! > "$3"; echo $PPID > "$2"; kill -STOP $PPID; )";
    const struct {
        const char* what;
        const char* then;
        bool ends;
    } cases[] = {
        {"and goes on", "exec sleep 600", false},
        {"and ends", "exit 0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir helpers;
        test::TempDir notes;
        const auto keeper_file = notes.path() / "keeper";
        const auto bare_helper_file = notes.path() / "bare-helper";
        PluginProcess plugin;
        plugin.config = PluginConfig{"script",
                                     "sh",
                                     {"-c", std::string(kStopKeeper) + c.then, "script", helpers.path().string(),
                                      keeper_file.string(), bare_helper_file.string()},
                                     true,
                                     60000};
        spawn_plugin(plugin, std::nullopt, clock);
        ASSERT_TRUE(plugin.child);
        int keeper = 0;
        int bare_helper = 0;
        ASSERT_TRUE(test::wait_until([&] {
            std::ifstream(keeper_file) >> keeper;
            std::ifstream(bare_helper_file) >> bare_helper;
            // Once the helper runs sleep, its environment no longer carries the keeper's mark.
            return keeper > 0 && test::is_stopped(keeper) && bare_helper > 0 && test::process_running(bare_helper) &&
                   environment_value(bare_helper, "VELTO_KEEPER").empty();
        }));

        const auto unstick = [&] { ::kill(keeper, SIGCONT); };
        bool running = true;
        EXPECT_TRUE(ends_by_itself(
            [&] {
                // Looked at until it is seen to have ended, when it ends.
                if (c.ends)
                    test::wait_until([&] { return !(running = plugin.child->process.is_running()); });
                else
                    running = plugin.child->process.is_running();
            },
            unstick))
            << "the look at whether it runs waited for the stopped keeper";
        EXPECT_EQ(running, !c.ends);
        EXPECT_TRUE(ends_by_itself([&] { plugin.child.reset(); }, unstick)) << "its end waited for the stopped keeper";
        EXPECT_EQ(test::recorded_pids_left_running(helpers.path()), std::vector<int>{})
            << "a helper outlived its stopped keeper";
    }
}

// A keeper stopped before it reports that its plugin started (by another
// process, just after its fork) holds the start up only for a while: the
// start fails and counts as a failed one, like any other, and the keeper is
// gone and reaped (TearDown), with whatever it started once let go on.
TEST_F(PluginProcessTest, AKeeperStoppedBeforeItReportsTheStartFailsTheStart)
{
    test::TempDir started;
    PluginProcess plugin;
    plugin.config =
        PluginConfig{"stopped",
                     "/bin/sh",
                     {"-c", R"(: > "$1/$$"; exec sleep 600)", test::kStopKeeperBeforeReport, started.path().string()},
                     true,
                     60000};
    // Its second start, after a death.
    plugin.state = PluginState::Crashed;
    plugin.restart_count = 1;
    plugin.died_at = clock.now();
    clock.advance(2s);

    EXPECT_TRUE(ends_by_itself([&] { spawn_plugin(plugin, std::nullopt, clock); },
                               [] {
                                   for (int keeper : test::stopped_children()) ::kill(keeper, SIGCONT);
                               }))
        << "the start waited for the stopped keeper";
    EXPECT_FALSE(plugin.child);
    EXPECT_EQ(plugin.state, PluginState::Crashed);
    EXPECT_EQ(plugin.restart_count, 2u);
    EXPECT_EQ(plugin.died_at, clock.now());
    EXPECT_EQ(test::recorded_pids_left_running(started.path()), std::vector<int>{})
        << "what the keeper started outlived it";
}

} // namespace
} // namespace velto
