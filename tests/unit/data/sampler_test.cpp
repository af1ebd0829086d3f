// The sampler thread: its sends, its interval, its stop.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/sampler.hpp"
#include "plugin/manager.hpp"
#include "support/wait_until.hpp"
#include "unit/plugin/plugin_test_support.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

LhmConfig unreachable_monitor()
{
    LhmConfig lhm;
    lhm.url = "http://127.0.0.1:9"; // discard port: nothing answers
    return lhm;
}

TEST(Sampler, ThreadSendsAtOnceTakesIntervalChangesAtTheNextSleepAndEndsWithoutReceiver)
{
    auto interval = std::make_shared<std::atomic<std::uint64_t>>(400);
    auto stop = std::make_shared<SamplerStop>();
    auto [sender, receiver] = make_channel<Snapshot>();
    std::thread thread(
        run_sampler, std::move(sender),
        SamplerOptions{{AiConfig{}, unreachable_monitor(), CategoriesConfig{}, {}}, interval, stop, start_plugins});
    std::optional<Receiver<Snapshot>> snapshots(std::move(receiver));

    std::optional<Snapshot> first = snapshots->receive_for(20s);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->processes.empty());
    EXPECT_FALSE(first->cpu.per_core_load.empty());
    for (const InterfaceStats& i : first->network.interfaces) EXPECT_EQ(i.rx_bytes_per_sec, 0.0);

    // Shortened during the sleep: that sleep still lasts its 400 ms, the
    // following ones none at all.
    ASSERT_TRUE(test::wait_until([&] { return stop->sleeps_begun() == 1; }));
    interval->store(0);
    std::optional<Snapshot> second = snapshots->receive_for(20s);
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(second->taken_at - first->taken_at, 390ms);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(snapshots->receive_for(20s).has_value());
    EXPECT_EQ(stop->sleeps_begun(), 1) << "the sampler slept again after the interval became 0";

    snapshots.reset(); // the thread ends at its next send
    thread.join();
}

class SamplerStopTest : public test::PluginHostTest {};

// A stop wakes the sampler from its sleep; it shuts its plugins down, one
// that ignores its shutdown line and SIGTERM included, with the helper
// process it started, and returns.
TEST_F(SamplerStopTest, StopEndsEveryPluginAndTheSampler)
{
    auto interval = std::make_shared<std::atomic<std::uint64_t>>(600'000); // only a stop ends this sleep
    auto stop = std::make_shared<SamplerStop>();
    auto [sender, receiver] = make_channel<Snapshot>();
    const std::vector<PluginConfig> plugins{
        test::fake_plugin("stubborn", {"stubborn", "--pid-dir", pid_dir().string()}, 200)};
    std::thread thread(
        run_sampler, std::move(sender),
        SamplerOptions{
            {AiConfig{}, unreachable_monitor(), CategoriesConfig{}, plugins}, interval, stop, start_plugins});

    ASSERT_TRUE(receiver.receive_for(20s).has_value());
    (void)test::wait_until([this] { return test::live_recorded_pids(pid_dir()).size() >= 2; });
    ASSERT_EQ(test::live_recorded_pids(pid_dir()).size(), 2u) << "the plugin and its helper never both ran";

    const Clock::time_point asked = Clock::now();
    stop->request();
    EXPECT_TRUE(stop->wait_stopped(10s));
    EXPECT_LT(Clock::now() - asked, kSamplerStopWait);
    thread.join();
    EXPECT_EQ(test::recorded_pids_still_live_after_kill(pid_dir()), std::vector<int>{});
    EXPECT_FALSE(receiver.receive_for(0ms).has_value()) << "no cycle after the stop";
}

} // namespace
} // namespace velto
