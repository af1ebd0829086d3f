// The main loop draws a frame only when something it shows changed: idle
// ticks cost nothing, while every key, resize, snapshot and turn of the
// clock's second draws one.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/tmux_pane.hpp"
#include "tui/main_loop.hpp"
#include "unit/tui/app_fixture.hpp"

namespace velto {
namespace {

using std::chrono::system_clock;
using test::ch;
using tui::AppEvent;

// Noon on a fixed day, on a whole second.
const system_clock::time_point kNoon = system_clock::time_point(std::chrono::seconds(1'700'000'000 / 86400 * 86400 + 43200));

// A 160x45 terminal over /dev/null that counts the frames drawn.
class CountingTerminal {
public:
    CountingTerminal()
        : null_(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
          terminal_(null_, [this]() -> Result<term::Size> {
              ++frames_;
              return term::Size{160, 45};
          })
    {
    }
    ~CountingTerminal() { ::close(null_); }
    CountingTerminal(const CountingTerminal&) = delete;
    CountingTerminal& operator=(const CountingTerminal&) = delete;

    term::Terminal& terminal() { return terminal_; }
    int frames() const { return frames_.load(); }

private:
    int null_;
    std::atomic<int> frames_{0};
    term::Terminal terminal_;
};

struct Loop {
    test::AppFixture fixture;
    CountingTerminal screen;
    std::pair<Sender<Snapshot>, Receiver<Snapshot>> snapshots = make_channel<Snapshot>();
    std::pair<Sender<AppEvent>, Receiver<AppEvent>> input = make_channel<AppEvent>();

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) input.first.send(tui::TickEvent{});
    }
    Status run(const tui::WallClock& clock = [] { return kNoon; })
    {
        return tui::run_main_loop(fixture.app, screen.terminal(), snapshots.second, input.second, UserSettings{},
                                  clock);
    }
};

Snapshot with_cpu(float load)
{
    Snapshot s;
    s.cpu.total_load = load;
    return s;
}

TEST(MainLoop, IdleTicksDrawNothingWhileKeysAndResizesDrawOneFrameEach)
{
    Loop loop;
    loop.ticks(300);
    loop.input.first.send(ch('g'));
    loop.ticks(100);
    loop.input.first.send(ch('z')); // changes nothing, but a key may: drawn
    loop.ticks(100);
    loop.input.first.send(tui::ResizeEvent{120, 30});
    loop.ticks(100);
    loop.input.first.send(ch('q'));

    ASSERT_TRUE(loop.run().ok());
    // The first frame, then "g", "z" and the resize; "q" ends the loop
    // before another frame.
    EXPECT_EQ(loop.screen.frames(), 4);
    EXPECT_EQ(loop.fixture.app.chart_metric, tui::ChartMetric::Gpu);
}

TEST(MainLoop, EachTurnOfTheClocksSecondDrawsAFrame)
{
    Loop loop;
    loop.ticks(40);
    loop.input.first.send(ch('q'));
    // The clock moves 100 ms each time it is read.
    std::set<std::int64_t> seconds;
    system_clock::time_point now = kNoon;
    ASSERT_TRUE(loop
                    .run([&] {
                        now += std::chrono::milliseconds(100);
                        seconds.insert(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
                        return now;
                    })
                    .ok());
    EXPECT_GE(seconds.size(), 4u);
    EXPECT_EQ(loop.screen.frames(), static_cast<int>(seconds.size()));
}

TEST(MainLoop, QueuedSnapshotsFoldBeforeTheFirstFrameAndEachLaterOneDrawsOne)
{
    Loop loop;
    for (float load : {10.0f, 20.0f, 30.0f}) loop.snapshots.first.send(with_cpu(load));

    std::atomic<bool> done{false};
    bool each_drew = true;
    std::thread feeder([&] {
        // The clock stands still, so only a snapshot can bring the next frame.
        for (int frame = 1; frame <= 3; ++frame) {
            each_drew = each_drew && test::wait_until([&] { return loop.screen.frames() >= frame; });
            if (frame < 3) loop.snapshots.first.send(with_cpu(40.0f + static_cast<float>(frame)));
        }
        done = true;
        loop.input.first.send(ch('q'));
    });
    // Ticks keep the loop turning without giving it a reason to draw.
    std::thread ticker([&] {
        while (!done) {
            loop.input.first.send(tui::TickEvent{});
            std::this_thread::sleep_for(tui::kInputPollPeriod);
        }
    });
    const Status ran = loop.run();
    feeder.join();
    ticker.join();
    ASSERT_TRUE(ran.ok());

    EXPECT_TRUE(each_drew);
    EXPECT_EQ(loop.screen.frames(), 3);
    const auto cpu = loop.fixture.app.history.cpu_history.contiguous();
    EXPECT_EQ(std::vector<std::uint64_t>(cpu.begin(), cpu.end()), (std::vector<std::uint64_t>{10, 20, 30, 41, 42}));
}

} // namespace
} // namespace velto
