// `velto-tui plugins ...` against what only Linux has: a fifo in the
// registry's place, a registry kept behind a link with its permission bits,
// arguments that are not UTF-8; the program ended while it probes a plugin.
#include <algorithm>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/interrupt.hpp"
#include "plugin/install.hpp"
#include "plugin/store.hpp"
#include "plugins_cli_fixture.hpp"
#include "support/fifo.hpp"
#include "support/process_state.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using test::PluginHostTest;
using test::PluginsCommand;

TEST_P(PluginsCommand, AFifoInTheRegistrysPlaceFailsPromptly)
{
    std::filesystem::create_directories(registry().parent_path());
    ASSERT_TRUE(test::make_fifo(registry()));
    test::ProgramRun from_fifo;
    EXPECT_TRUE(test::returns_within(registry(), [&] { from_fifo = run({"list"}); }));
    expect_output(from_fifo, 1, "", "error: read " + registry().string() + ": not a regular file\n");
    std::filesystem::remove(registry());
}

TEST_P(PluginsCommand, RewritingARegistryKeptBehindALinkKeepsTheLinkAndItsMode)
{
    ManagedPluginEntry entry{"gauge", "gauge.bin", {}, true, 2000, "", "", ""};
    const auto kept = home.path() / "dotfiles/plugins.toml";
    std::filesystem::create_directories(kept.parent_path());
    ASSERT_TRUE(save_plugins_toml(kept, {entry}).ok());
    std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(registry().parent_path());
    std::filesystem::create_symlink("../dotfiles/plugins.toml", registry());

    expect_output(run({"disable", "gauge"}), 0, "\u2713 disabled gauge\n");
    EXPECT_TRUE(std::filesystem::is_symlink(registry()));
    EXPECT_FALSE((*load_managed_plugins(kept))[0].enabled);
    EXPECT_EQ(std::filesystem::status(kept).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Arguments the registry cannot hold are refused before anything is copied.
// A Windows command line is UTF-16, which the program turns into valid UTF-8
// whatever it holds: only here can such an argument arrive.
TEST_P(PluginsCommand, FailedAddLeavesThePluginsFolderAsItWas)
{
    expect_output(add("stub.bin", {"exit", "\xff"}), 1, "", "error: serialize plugins.toml: args is not valid UTF-8\n");
    EXPECT_EQ(test::list_names(plugins_dir()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(registry()));
}

// In a child test process, as `plugins add` does: probes the plugin under
// the clean-up that undoes the step when the program ends, waiting as long
// as it takes.
[[noreturn]] void probe_until_ended(const std::filesystem::path& plugin, const std::vector<std::string>& args)
{
    platform::InterruptCleanup cleanup;
    (void)probe_plugin(plugin, args, std::chrono::hours(1));
    std::_Exit(0);
}

// The program ended, killed outright or by a crash, while it waits for the
// probed plugin's answer: nothing the plugin started outlives it.
TEST_F(PluginHostTest, EndedWhileProbingLeavesNothingThePluginStarted)
{
    for (const int way : {SIGKILL, SIGSEGV}) {
        for (const char* mode : {"fork-helper", "setsid-helper", "daemon-helper"}) {
            SCOPED_TRACE(std::string(mode) + " ended by " + ::strsignal(way));
            const auto pids = pid_dir() / (std::string(mode) + std::to_string(way));
            std::filesystem::create_directories(pids);
            // The answer would come an hour later.
            const std::vector<std::string> args{mode, "--pid-dir", pids.string(), "--delay-ms", "3600000"};
            const pid_t program = ::fork();
            ASSERT_GE(program, 0);
            if (program == 0) probe_until_ended(test::fake_plugin_path(), args);
            const bool started = test::plugin_and_helper_started(pids);
            ::kill(program, way);
            int status = 0;
            ::waitpid(program, &status, 0);
            ASSERT_TRUE(started) << "the plugin and its helper never both ran";
            EXPECT_EQ(test::recorded_pids_left_running(pids), std::vector<int>{});
        }
    }
}

} // namespace
} // namespace velto
