// Starting children: what is found and what is refused, and no child, nor
// anything it started, outlives the thread or the program that started it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/live_children.hpp"
#include "platform/process.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcessStart, FindsProgramsAsThePathSearchDoesAndNamesWhyOneCannotRun)
{
    test::TempDir dir;
    const auto text = dir.write("notes.txt", "just text\n");
    const auto folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    const auto script = dir.write("bin/velto-test-script", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A folder that is not there, an empty entry (the current folder), then ours.
    test::ScopedEnv path("PATH",
                         (dir.path() / "missing").string() + "::" + (dir.path() / "bin").string() + ":/usr/bin:/bin");

    struct Case {
        std::string program;
        std::string error; // empty: it starts
    };
    const Case cases[] = {
        {"sleep", ""},
        {"velto-test-script", ""},
        {"/bin/sleep", ""},
        {"velto-no-such-program", "No such file or directory (os error 2)"},
        {(dir.path() / "missing").string(), "No such file or directory (os error 2)"},
        {"", "No such file or directory (os error 2)"},
        {folder.string(), "Permission denied (os error 13)"},
        {text.string(), "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        auto child = platform::ChildProcess::spawn(c.program, {"0"});
        if (c.error.empty()) {
            ASSERT_TRUE(child.ok()) << c.program << ": " << child.error().full();
            EXPECT_TRUE(child->wait_for_exit(20s)) << c.program;
        } else {
            ASSERT_FALSE(child.ok()) << c.program;
            EXPECT_EQ(child.error().full(), c.error) << c.program;
        }
    }
}

// Plugins are started on the sampler's thread: if the program is killed
// outright, nothing of ours runs, and only the system can end them.
TEST(ChildProcessStart, ChildEndsWithTheThreadThatStartedIt)
{
    std::optional<platform::ChildProcess> child;
    std::thread starter([&] {
        auto started = platform::ChildProcess::spawn("sleep", {"60"});
        if (started) child.emplace(std::move(started).value());
    });
    starter.join();
    ASSERT_TRUE(child.has_value());
    EXPECT_TRUE(child->wait_for_exit(10s)) << "the child outlived the thread that started it";
}

// The fake plugin's ways of starting a helper: in its group, in a session of
// its own, and left behind by a double fork (the helper's own child, in a
// session of its own, its parent gone).
constexpr const char* kHelperModes[] = {"fork-helper", "setsid-helper", "daemon-helper"};

std::string fake_plugin() { return std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin"; }

// The child is what the caller sees of it (its pid, leading its group, a
// listed child), and letting it go ends it with whatever it started.
TEST(ChildProcessTree, ReleasingTheChildEndsEverythingItStarted)
{
    for (const char* mode : kHelperModes) {
        SCOPED_TRACE(mode);
        test::TempDir pids;
        {
            auto child = platform::ChildProcess::spawn(fake_plugin(), {mode, "--pid-dir", pids.path().string()});
            ASSERT_TRUE(child.ok()) << child.error().full();
            ASSERT_TRUE(test::plugin_and_helper_started(pids.path()));
            const std::vector<int> recorded = test::recorded_pids(pids.path());
            EXPECT_NE(std::find(recorded.begin(), recorded.end(), child->pid()), recorded.end());
            const auto stat = test::proc_stat(child->pid());
            ASSERT_TRUE(stat.has_value());
            EXPECT_EQ(stat->group, child->pid());
            EXPECT_TRUE(platform::is_live_child(child->pid()));
            EXPECT_TRUE(child->is_running());
        }
        EXPECT_EQ(test::recorded_pids_left_running(pids.path()), std::vector<int>{});
    }
}

// In a child test process: starts the fake plugin, then ends by `way` once
// the plugin and its helper run (0: lets the child go, then exits).
[[noreturn]] void start_plugin_and_end(const char* mode, const std::filesystem::path& pid_dir, int way)
{
    // As both programs do before their own handlers.
    platform::kill_child_groups_on_termination_signals();
    {
        auto child = platform::ChildProcess::spawn(fake_plugin(), {mode, "--pid-dir", pid_dir.string()});
        if (!child || !test::plugin_and_helper_started(pid_dir)) std::_Exit(2);
        if (way != 0) ::raise(way);
    }
    std::_Exit(0);
}

// However the program ends, killed outright included, nothing a child
// started is left running. The program is a child test process: forked,
// it makes only a child of its own, waits and ends.
TEST(ChildProcessTree, NoDescendantOutlivesTheProgram)
{
    for (const int way : {SIGKILL, SIGSEGV, SIGABRT, SIGTERM, 0}) {
        for (const char* mode : kHelperModes) {
            SCOPED_TRACE(std::string(mode) + " ended by " + (way ? ::strsignal(way) : "its own exit"));
            test::TempDir pids;
            const pid_t program = ::fork();
            ASSERT_GE(program, 0);
            if (program == 0) start_plugin_and_end(mode, pids.path(), way);
            int status = 0;
            ASSERT_EQ(::waitpid(program, &status, 0), program);
            // (A sanitizer's own handler may end a crash with its exit code.)
            ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "the plugin or its helper never ran";
            EXPECT_EQ(test::recorded_pids_left_running(pids.path()), std::vector<int>{});
        }
    }
}

} // namespace
} // namespace velto
