#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "plugin/process.hpp"
#include "plugin_process_fixture.hpp"
#include "support/os_errors.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::fake_plugin;
using test::fake_plugin_path;

using test::kRequest;
using test::kSchedulingSlack;
using test::PluginProcessTest;

TEST(PluginProcessList, KeepsEnabledEntriesInOrderWithFreshState)
{
    PluginConfig a{"a", "a.bin", {}, true, 2000};
    PluginConfig b{"b", "b.bin", {}, false, 2000};
    PluginConfig c{"c", "c.bin", {"-v"}, true, 10};
    auto list = build_plugin_processes({a, b, c});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].config, a);
    EXPECT_EQ(list[1].config, c);
    for (const PluginProcess& p : list) {
        EXPECT_EQ(p.state, PluginState::Starting);
        EXPECT_FALSE(p.child);
        EXPECT_EQ(p.consecutive_errors, 0u);
        EXPECT_EQ(p.restart_count, 0u);
        EXPECT_FALSE(p.died_at || p.manifest || p.last_response);
    }
}

TEST(PluginProgram, ResolvesAbsoluteThenPluginsFolderThenSearchPath)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir / "plugins");
    std::filesystem::create_directory(dir / "plugins" / "folder");
    test::write_text(dir / "plugins" / "gauge", "");
    const auto plugins = dir.path() / "plugins";
    const std::string absolute_missing = (dir / "missing").string();
    struct Case {
        std::string command;
        std::optional<std::filesystem::path> plugins_dir;
        std::string expected;
    };
    const Case cases[] = {
        {fake_plugin_path(), plugins, fake_plugin_path()},
        {"gauge", plugins, (plugins / "gauge").string()},
        {"gauge", std::nullopt, "gauge"},
        {"sh", plugins, "sh"},
        {absolute_missing, plugins, absolute_missing},
        {"folder", plugins, (plugins / "folder").string()},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_plugin_program(c.command, c.plugins_dir), c.expected) << c.command;
}

TEST(PluginTimeoutText, UsesTheLargestWholeUnit)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {2000, "2s"}, {1500, "1.5s"}, {1001, "1.001s"}, {250, "250ms"}, {1, "1ms"}, {0, "0ns"}, {90000, "90s"}};
    for (auto [ms, text] : cases) EXPECT_EQ(format_timeout(ms), text);
}

TEST_F(PluginProcessTest, StartFailureCrashesTheRecordAndCounts)
{
    PluginProcess plugin;
    plugin.config = PluginConfig{"gauge", "velto-no-such-program", {}, true, 2000};
    plugin.consecutive_errors = 3;
    spawn_plugin(plugin, std::nullopt, clock);
    EXPECT_FALSE(plugin.child);
    EXPECT_EQ(plugin.state, PluginState::Crashed);
    EXPECT_EQ(plugin.restart_count, 1u);
    EXPECT_EQ(plugin.died_at, clock.now());
    EXPECT_EQ(plugin.consecutive_errors, 3u);

    // A folder is found but cannot be run.
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    plugin.config.command = "folder";
    spawn_plugin(plugin, dir.path(), clock);
    EXPECT_EQ(plugin.state, PluginState::Crashed);
    EXPECT_EQ(plugin.restart_count, 2u);
}

TEST_F(PluginProcessTest, AnsweringPluginRunsAndKeepsItsFirstManifest)
{
    PluginProcess plugin = started("answer", {"--name", "Gauge", "--version", "1.2", "--manifest-from", "3"});
    EXPECT_EQ(plugin.state, PluginState::Starting);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(poll(plugin).ok()) << i;
        EXPECT_EQ(plugin.state, PluginState::Running);
        EXPECT_EQ(status_text(plugin), "poll #" + std::to_string(i));
        EXPECT_EQ(plugin.manifest.has_value(), i >= 3);
    }
    EXPECT_EQ(plugin.manifest->name, "Gauge");
}

TEST_F(PluginProcessTest, SilentPluginTimesOutWithinItsTimeoutAndTurnsUnhealthyAtFive)
{
    PluginProcess plugin = started("silent", {}, 300);
    for (std::uint32_t i = 1; i <= 6; ++i) {
        Status s = poll(plugin);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message(), "Plugin read timed out after 300ms");
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 300ms + kSchedulingSlack);
        EXPECT_EQ(plugin.consecutive_errors, i);
        EXPECT_EQ(plugin.state, i >= 5 ? PluginState::Unhealthy : PluginState::Starting);
    }
}

TEST_F(PluginProcessTest, UnhealthyPluginRecoversOnItsNextGoodReply)
{
    PluginProcess plugin = started("answer", {"--skip", "5"}, 100);
    for (int i = 0; i < 5; ++i) (void)poll(plugin);
    EXPECT_EQ(plugin.state, PluginState::Unhealthy);
    plugin.config.timeout_ms = test::kGenerousTimeoutMs; // the answer that comes
    ASSERT_TRUE(poll(plugin).ok());
    EXPECT_EQ(status_text(plugin), "poll #6");
    EXPECT_EQ(plugin.state, PluginState::Running);
    EXPECT_EQ(plugin.consecutive_errors, 0u);
}

TEST_F(PluginProcessTest, DeadPluginIsFoundAtTheNextPollAndKeepsWhatItSaid)
{
    PluginProcess plugin = started("crash", {"--polls", "2", "--name", "Gauge"});
    ASSERT_TRUE(poll(plugin).ok());
    ASSERT_TRUE(poll(plugin).ok());
    // The plugin exits after its second reply: the next poll finds it dead,
    // or, while it is still being reaped, finds its input pipe broken or the
    // end of its output; within two polls it is Crashed.
    Status third = poll(plugin);
    ASSERT_FALSE(third.ok());
    if (plugin.state != PluginState::Crashed) {
        EXPECT_THAT(third.error().message(), testing::AnyOf("Plugin closed stdout (EOF)", test::broken_pipe_error()));
        ASSERT_TRUE(plugin.child);
        ASSERT_TRUE(test::wait_until_ended(plugin.child->process.pid()));
        EXPECT_FALSE(poll(plugin).ok());
    }
    EXPECT_EQ(plugin.state, PluginState::Crashed);
    EXPECT_FALSE(plugin.child);
    EXPECT_EQ(plugin.restart_count, 1u);
    EXPECT_EQ(plugin.died_at, clock.now());
    EXPECT_EQ(status_text(plugin), "poll #2");
    EXPECT_TRUE(plugin.manifest);
}

// Waits until the fake plugin noted that its reply to poll `number` is written.
bool wait_for_reply_written(const std::filesystem::path& replied, int number)
{
    const std::string line = std::to_string(number) + "\n";
    return test::wait_until([&] { return test::read_text(replied).find(line) != std::string::npos; });
}

// A reply belongs to the poll it answers: lines written before a request,
// whether a surplus line or a late answer, are dropped, not taken as the
// answer to the next poll (which would leave every later answer behind).
TEST_F(PluginProcessTest, LinesWrittenBeforeAPollNeverAnswerIt)
{
    test::TempDir notes;
    const auto replied = notes / "two-lines";
    PluginProcess two = started("two-lines", {"--replied", replied.string()});
    ASSERT_TRUE(poll(two).ok());
    EXPECT_EQ(status_text(two), "poll #1");
    ASSERT_TRUE(wait_for_reply_written(replied, 1));
    ASSERT_TRUE(poll(two).ok());
    EXPECT_EQ(status_text(two), "poll #2");

    const auto late_replied = notes / "late";
    PluginProcess late =
        started("answer", {"--delay-ms", "1500", "--late-poll", "1", "--replied", late_replied.string()}, 500);
    EXPECT_FALSE(poll(late).ok());
    ASSERT_TRUE(wait_for_reply_written(late_replied, 1));
    late.config.timeout_ms = test::kGenerousTimeoutMs; // the answers that come
    for (int n = 2; n <= 4; ++n) {
        ASSERT_TRUE(poll(late).ok()) << n;
        EXPECT_EQ(status_text(late), "poll #" + std::to_string(n));
    }
}

TEST_F(PluginProcessTest, PartialLineBeforeExitIsTheReply)
{
    PluginProcess plugin = started("partial");
    ASSERT_TRUE(poll(plugin).ok());
    EXPECT_EQ(status_text(plugin), "partial");
}

TEST_F(PluginProcessTest, GarbageIsAPollFailureQuotedEscapedInTheMessage)
{
    PluginProcess plugin = started("garbage");
    Status s = poll(plugin);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Failed to parse plugin response: not json \\x1b[31mred\\x1b[0m");
    EXPECT_EQ(s.error().chain().size(), 2u);
    EXPECT_EQ(plugin.consecutive_errors, 1u);

    PluginProcess latin1 = started("latin1");
    s = poll(latin1);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Plugin read error: stream did not contain valid UTF-8");
}

// Were the first plugin's input also held by the second, it would never see
// its end (what the second inherits is looked at on Linux).
TEST_F(PluginProcessTest, APluginsInputEndsWhenWeCloseIt)
{
    PluginProcess first = started("silent");
    PluginProcess second = started("silent");
    first.child->process.close_stdin();
    EXPECT_TRUE(first.child->process.wait_for_exit(30s));
}

TEST_F(PluginProcessTest, OversizedAndOverNestedRepliesFailWithoutDerailingTheStream)
{
    PluginProcess huge = started("huge");
    Status s = poll(huge);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Plugin reply line longer than 1048576 bytes");
    // The rest of the oversized line is skipped: the next reply is whole.
    ASSERT_TRUE(poll(huge).ok());
    EXPECT_EQ(status_text(huge), "poll #2");

    PluginProcess deep = started("deep");
    s = poll(deep);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().full().find("nesting"), std::string::npos) << s.error().full();
    // The quoted reply in the message is a short prefix.
    EXPECT_LT(s.error().message().size(), 300u);
}

TEST_F(PluginProcessTest, StandardErrorNeverBlocksThePlugin)
{
    // 1 MiB of standard error per poll would fill any pipe nobody reads.
    PluginProcess plugin = started("answer", {"--stderr-flood"}, 3000);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(poll(plugin).ok()) << i;
}

TEST_F(PluginProcessTest, PluginThatStopsReadingCannotStallTheWrite)
{
    PluginProcess plugin = started("deaf", {}, 1500);
    // Far more than a pipe holds.
    PollRequest big;
    for (std::uint32_t pid = 0; pid < 20000; ++pid) big.processes.push_back({pid, "some-process-name", 1});
    const std::string request = encode_poll_request(big);
    for (int i = 0; i < 2; ++i) {
        Status s = poll(plugin, request);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message(), "Plugin write timed out after 1.5s");
        // One deadline for the whole exchange: a second wait for the reply
        // would double this.
        EXPECT_LT(took, 2 * 1500ms);
    }
}

TEST_F(PluginProcessTest, WritingToAPluginThatExitedIsAPollFailureNotOurDeath)
{
    PluginProcess plugin = started("exit");
    // Gone, but not reaped until the poll looks.
    ASSERT_TRUE(test::wait_until_ended(plugin.child->process.pid()));
    // Under wine the pipe's far end outlives the process by a few milliseconds,
    // and a write in that window still succeeds; the next ones fail.
    const auto give_up = std::chrono::steady_clock::now() + 1s;
    platform::WriteResult w = plugin.child->process.write_input(kRequest, give_up);
    while (w.kind != platform::WriteResult::Kind::Failed && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
        w = plugin.child->process.write_input(kRequest, give_up);
    }
    EXPECT_EQ(w.kind, platform::WriteResult::Kind::Failed);
    EXPECT_EQ(w.error, test::kBrokenPipeCode);
    EXPECT_FALSE(poll(plugin).ok());
    EXPECT_EQ(plugin.state, PluginState::Crashed);
}

TEST_F(PluginProcessTest, TerminatingAPluginTakesItsHelpersWithIt)
{
    PluginProcess plugin = started("fork-helper");
    ASSERT_TRUE(poll(plugin).ok());
    (void)test::wait_until([this] { return test::live_recorded_pids(pid_dir()).size() >= 2; });
    ASSERT_EQ(test::live_recorded_pids(pid_dir()).size(), 2u);
    plugin.child.reset(); // the checks of TearDown see to the rest
}

TEST_F(PluginProcessTest, LogLinesNameThePluginAndWhatHappened)
{
    log::ScopedCapture logs;
    const std::string target = log::target("plugin", log::Owner::Program);

    PluginProcess missing;
    missing.config = PluginConfig{"gauge", "gauge.exe", {}, true, 2000};
    spawn_plugin(missing, std::nullopt, clock);
    // The command, then the system's cause.
    const std::vector<std::string> spawn_errors = logs.texts(target, log::Level::Error);
    ASSERT_EQ(spawn_errors.size(), 1u);
    const std::string said = "Failed to spawn plugin 'gauge': gauge.exe: ";
    EXPECT_TRUE(spawn_errors[0].starts_with(said)) << spawn_errors[0];
    EXPECT_GT(spawn_errors[0].size(), said.size()) << spawn_errors[0];

    PluginProcess plugin = started("answer", {"--skip", "6", "--name", "Gauge", "--polls", "7"}, 100);
    for (int i = 0; i < 6; ++i) (void)poll(plugin);
    plugin.config.timeout_ms = test::kGenerousTimeoutMs; // the answer that comes
    (void)poll(plugin);
    plugin.child->process.terminate_and_reap();
    (void)poll(plugin);

    EXPECT_EQ(logs.texts(target, log::Level::Info),
              (std::vector<std::string>{"Plugin 'fake' spawned (command: " + fake_plugin_path() + ")",
                                        "Plugin 'fake' identified: Gauge v"}));
    const auto debug = logs.texts(target, log::Level::Debug);
    ASSERT_EQ(debug.size(), 6u);
    EXPECT_EQ(debug[0], "Plugin 'fake' poll error (1/5): Plugin read timed out after 100ms");
    EXPECT_EQ(debug[5], "Plugin 'fake' poll error (6/5): Plugin read timed out after 100ms");
    EXPECT_EQ(logs.texts(target, log::Level::Warn), std::vector<std::string>{"Plugin 'fake' process died"});
}

} // namespace
} // namespace velto
