// The plugins on a thread of their own: what the sampler gets back at each
// hand-over never waits for a plugin's reply.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "plugin/host.hpp"
#include "plugin/store.hpp"
#include "plugin_test_support.hpp"
#include "support/wait_until.hpp"
#ifndef _WIN32
#include <csignal>

#include "stopped_keeper.hpp"
#include "support/ends_by_itself.hpp"
#include "support/process_state.hpp"
#endif

namespace velto {
namespace {

using namespace std::chrono_literals;

class PluginHostThreadTest : public test::PluginHostTest {
protected:
    PluginHostThreadTest() : store(*plugin_store_paths_in(base.path() / "velto")) {}

    std::unique_ptr<PluginStep> start(std::vector<PluginConfig> configured)
    {
        return PluginHost::start(std::make_unique<PluginManager>(std::move(configured), store, store.plugins_dir,
                                                                 system_plugin_clock(), PluginManager::Start::Later));
    }

    // The fake plugin with its pid recorded, and every line it reads in a file of its name.
    PluginConfig plugin(std::string name, std::string mode, std::vector<std::string> extra = {},
                        std::uint64_t timeout_ms = 2000)
    {
        std::vector<std::string> args{std::move(mode), "--pid-dir", pid_dir().string(), "--record",
                                      (base / (name + ".log")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::fake_plugin(std::move(name), std::move(args), timeout_ms);
    }

    std::size_t requests_read_by(const std::string& name) const
    {
        const std::string text = test::read_text(base / (name + ".log"));
        std::size_t lines = 0;
        for (std::size_t at = text.find("\"type\":\"poll\""); at != std::string::npos;
             at = text.find("\"type\":\"poll\"", at + 1))
            ++lines;
        return lines;
    }

    std::string last_line_read_by(const std::string& name) const
    {
        std::string text = test::read_text(base / (name + ".log"));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.rfind('\n') + 1);
    }

    // One cycle's hand-over, with a fresh process list.
    std::vector<PluginStatus> cycle(PluginStep& host)
    {
        processes = {
            ProcessStats{42, "python3", 0, 0, std::nullopt, true, AiState::Idle, ProcessCategory::Ai, std::nullopt, 0}};
        return host.poll_and_merge(processes);
    }

    static std::string response_status(const PluginStatus& status)
    {
        return status.response ? status.response->status : std::string("<none>");
    }

    test::TempDir base;
    PluginStorePaths store;
    std::vector<ProcessStats> processes;
};

// A plugin that never answers (its time-out far away) is marked slow, while
// the snapshots go on and carry what the other plugin answered: its status,
// its display name and its note on a process.
TEST_F(PluginHostThreadTest, SilentPluginNeverHoldsTheSnapshotsBackAndIsMarkedSlow)
{
    auto host = start({plugin("good", "answer", {"--name", "Good", "--annotate", "42:tagged:dev:"}),
                       plugin("silent", "silent", {}, 600000)});
    const std::vector<PluginStatus> first = cycle(*host);
    ASSERT_EQ(first.size(), 2u);
    for (const PluginStatus& s : first) {
        EXPECT_EQ(s.state, PluginState::Starting) << s.name;
        EXPECT_FALSE(s.response) << s.name;
        EXPECT_FALSE(s.slow) << s.name;
    }

    std::vector<PluginStatus> latest;
    ASSERT_TRUE(test::wait_until([&] {
        latest = cycle(*host);
        return latest[0].state == PluginState::Running && latest[1].slow;
    })) << "good: "
        << response_status(latest[0]) << ", silent slow: " << latest[1].slow;
    EXPECT_EQ(latest[0].display_name, "Good");
    EXPECT_EQ(processes[0].plugin_label, "tagged");
    EXPECT_EQ(processes[0].category, ProcessCategory::Dev);
    EXPECT_EQ(latest[1].state, PluginState::Starting);
    EXPECT_FALSE(latest[1].response);
    EXPECT_LE(requests_read_by("silent"), 1u) << "a second request while the first is unanswered";
}

// Each plugin is polled on its own: one stuck until a far time-out, or
// flooding its output, ahead of it in the list holds back none of another's
// polls, which it answers cycle after cycle.
TEST_F(PluginHostThreadTest, APluginsPollsWaitForNoOtherPlugin)
{
    auto host = start({plugin("silent", "silent", {}, 600000), plugin("flood", "flood", {}, 600000),
                       plugin("good", "answer", {}, 600000)});
    // Its replies count its polls: "poll #N".
    const auto polls_answered = [](const PluginStatus& status) {
        return status.response ? std::atoi(status.response->status.c_str() + std::strlen("poll #")) : 0;
    };
    std::vector<PluginStatus> latest;
    EXPECT_TRUE(test::wait_until([&] {
        latest = cycle(*host);
        return polls_answered(latest.at(2)) >= 5;
    })) << response_status(latest.at(2));
    EXPECT_LE(requests_read_by("silent"), 1u) << "a second request while the first is unanswered";
}

// A reply that comes after its cycle is the answer to its own poll: it shows
// in a later snapshot, and the plugin gets its next request only then.
TEST_F(PluginHostThreadTest, LateReplyAnswersItsOwnPollInALaterSnapshot)
{
    auto host = start({plugin("late", "answer", {"--delay-ms", "300"}, 600000)});
    EXPECT_FALSE(cycle(*host).front().response) << "the first snapshot waited for the reply";
    for (int n = 1; n <= 3; ++n) {
        std::vector<PluginStatus> latest;
        ASSERT_TRUE(test::wait_until([&] {
            latest = cycle(*host);
            return response_status(latest.front()) == "poll #" + std::to_string(n);
        })) << response_status(latest.front());
        EXPECT_LE(requests_read_by("late"), static_cast<std::size_t>(n) + 1);
    }
}

// Ending the host gives up the poll under way rather than waiting out the
// plugin's time-out; the plugin still gets its shutdown line and is reaped
// (TearDown).
TEST_F(PluginHostThreadTest, EndingTheHostDoesNotWaitForThePollUnderWay)
{
    constexpr std::uint64_t kTimeoutMs = 600000;
    auto host = start({plugin("silent", "silent", {}, kTimeoutMs)});
    (void)cycle(*host);
    ASSERT_TRUE(test::wait_until([&] { return requests_read_by("silent") == 1; }));
    const auto begin = std::chrono::steady_clock::now();
    host.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_EQ(last_line_read_by("silent"), "{\"type\":\"shutdown\"}");
}

#ifndef _WIN32
// A plugin that stops its keeper, and then goes on answering or ends, holds
// up neither another plugin nor a reload: once plugins.toml changed, the new
// list runs and answers, the plugin that answered all along among it.
TEST_F(PluginHostThreadTest, APluginThatStopsItsKeeperHoldsUpNoReload)
{
    // Each start of a stopper notes its keeper, then stops it.
    const std::filesystem::path keepers = base / "keepers";
    const auto stopper = [&](std::string name, std::string then, std::vector<std::string> after) {
        std::vector<std::string> args{"-c", "echo $PPID >> \"$1\"; kill -STOP $PPID; " + then, "stopper",
                                      keepers.string()};
        args.insert(args.end(), after.begin(), after.end());
        return PluginConfig{std::move(name), "/bin/sh", std::move(args), true, 2000};
    };
    const PluginConfig answering = plugin("stops-and-answers", "answer");
    std::vector<std::string> fake{answering.command};
    fake.insert(fake.end(), answering.args.begin(), answering.args.end());
    auto host = start({stopper("stops-and-answers", "shift; exec \"$@\"", fake),
                       stopper("stops-and-ends", "exit 0", {}), plugin("good", "answer")});
    const auto keepers_started = [&] {
        std::ifstream in(keepers);
        std::size_t count = 0;
        for (int pid = 0; in >> pid;) ++count;
        return count;
    };

    // The one that ended is seen to have, and started again: a third keeper.
    std::vector<PluginStatus> latest;
    const bool went_on = test::wait_until([&] {
        latest = cycle(*host);
        return keepers_started() >= 3 && latest.at(2).response;
    });
    EXPECT_TRUE(went_on) << "keepers started: " << keepers_started();

    ManagedPluginEntry added;
    added.name = "added";
    added.command = test::fake_plugin_path();
    added.args = {"answer", "--pid-dir", pid_dir().string(), "--name", "Added"};
    ASSERT_TRUE(save_plugins_toml(store.plugins_file, {added}).ok());
    const bool reloaded = test::wait_until([&] {
        latest = cycle(*host);
        return latest.size() == 4 && latest[2].response && latest[3].response;
    });
    EXPECT_TRUE(reloaded) << "the reload, or the plugins after it, waited for a stopped keeper";
    if (reloaded) {
        EXPECT_EQ(latest[3].display_name, "Added");
    }

    // Where they did wait, the stopped keepers are let go on until the host
    // has ended, so the test can end.
    std::atomic<bool> ending{false};
    std::thread unsticker;
    if (!went_on || !reloaded)
        unsticker = std::thread([&] {
            while (!ending) {
                std::ifstream in(keepers);
                for (int pid = 0; in >> pid;) ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(100ms);
            }
        });
    host.reset();
    ending = true;
    if (unsticker.joinable()) unsticker.join();
}

// A keeper stopped before it reports its plugin's start (by another process,
// just after its fork) holds up neither the plugin after it in the list nor
// the host's end: the start fails after a while and the plugin shows
// Crashed, while the other answers; started again after its backoff, it is
// stopped again, and the host ends all the same.
TEST_F(PluginHostThreadTest, AKeeperStoppedBeforeItReportsTheStartHoldsNothingUp)
{
    auto host =
        start({PluginConfig{"stopped", "/bin/sh", {"-c", "exec sleep 600", test::kStopKeeperBeforeReport}, true, 2000},
               plugin("good", "answer")});
    // The first starts are made one after the other.
    std::vector<PluginStatus> latest;
    const bool went_on = test::wait_until([&] {
        latest = cycle(*host);
        return latest.at(0).state == PluginState::Crashed && latest.at(1).response;
    });
    EXPECT_TRUE(went_on) << "the plugin after the stopped keeper's waited for it: " << response_status(latest.at(1));
    // The one that failed has been reaped: a keeper stopped now is its next start's.
    if (went_on) {
        EXPECT_TRUE(test::wait_until([&] {
            (void)cycle(*host);
            return !test::stopped_children().empty();
        })) << "not started again";
    }

    EXPECT_TRUE(test::ends_by_itself([&] { host.reset(); },
                                     [] {
                                         for (int keeper : test::stopped_children()) ::kill(keeper, SIGCONT);
                                     }))
        << "the host's end waited for a stopped keeper";
}
#endif

} // namespace
} // namespace velto
