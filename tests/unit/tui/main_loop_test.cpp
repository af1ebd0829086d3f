// The main loop draws a frame only when something it shows changed: idle
// ticks cost nothing, while every key, resize, snapshot and turn of the
// clock's second draws one; snapshots and keys are taken in arrival order.
#include <atomic>
#include <functional>
#include <mutex>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/null_output.hpp"
#include "support/sleeping_child.hpp"
#include "support/wait_until.hpp"
#include "tui/main_loop.hpp"
#include "unit/tui/app_fixture.hpp"

namespace velto {
namespace {

using std::chrono::system_clock;
using test::ch;
using tui::AppEvent;

// A key as the input thread hands it on, read now.
AppEvent press(term::Key key, bool in_burst = false)
{
    return term::KeyPress{std::chrono::steady_clock::now(), key, in_burst};
}

// Noon on a fixed day, on a whole second.
const system_clock::time_point kNoon =
    system_clock::time_point(std::chrono::seconds(1'700'000'000 / 86400 * 86400 + 43200));

// A terminal over the null device that counts the frames drawn; 160x45
// unless the test resizes it.
class CountingTerminal {
public:
    explicit CountingTerminal(term::Size size = {160, 45})
        : size_(size), terminal_(null_.handle(), [this]() -> Result<term::Size> {
              ++frames_;
              std::lock_guard lock(mutex_);
              return size_;
          })
    {}
    CountingTerminal(const CountingTerminal&) = delete;
    CountingTerminal& operator=(const CountingTerminal&) = delete;

    term::Terminal& terminal() { return terminal_; }
    int frames() const { return frames_.load(); }
    void resize(term::Size size)
    {
        std::lock_guard lock(mutex_);
        size_ = size;
    }

private:
    test::NullOutput null_;
    std::atomic<int> frames_{0};
    std::mutex mutex_;
    term::Size size_;
    term::Terminal terminal_;
};

struct Loop {
    explicit Loop(term::Size size = {160, 45}) : screen(size) {}

    test::AppFixture fixture;
    CountingTerminal screen;
    std::pair<Sender<AppEvent>, Receiver<AppEvent>> events = make_channel<AppEvent>();

    void send(AppEvent event) { events.first.send(std::move(event)); }
    // Spaced out, so that most of them wake the loop on their own.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            send(tui::TickEvent{});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool frames_reach(int count)
    {
        return test::wait_until([&] { return screen.frames() >= count; });
    }
    // Whether the loop came to have taken every event sent so far and drawn
    // what they ask for. Each turn of the loop reads the clock, draws, then
    // takes what came: events sent during a turn are taken by the next one
    // at the latest and drawn by the one after that, which is over once a
    // third turn reads the clock. Ticks keep it turning.
    bool settled()
    {
        const int from = turns.load();
        return test::wait_until([&] {
            send(tui::TickEvent{});
            return turns.load() >= from + 3;
        });
    }
    Status run(const tui::WallClock& clock = [] { return kNoon; })
    {
        const tui::WallClock counted = [&] {
            ++turns;
            return clock();
        };
        Status ran = tui::run_main_loop(fixture.app, screen.terminal(), events.second, UserSettings{}, counted);
        ended = true;
        return ran;
    }
    std::atomic<bool> ended{false};
    std::atomic<int> turns{0};
};

Snapshot with_cpu(float load)
{
    Snapshot s;
    s.cpu.total_load = load;
    return s;
}

// Runs the loop while `script` feeds it from another thread.
Status run_with(
    Loop& loop, const std::function<void()>& script, const tui::WallClock& clock = [] { return kNoon; })
{
    std::thread feeder(script);
    const Status ran = loop.run(clock);
    feeder.join();
    return ran;
}

TEST(MainLoop, IdleTicksDrawNothingWhileKeysAndResizesDrawOneFrameEach)
{
    Loop loop;
    bool each_drew = true;
    const Status ran = run_with(loop, [&] {
        // The clock stands still, so a frame can only come from what is sent.
        const AppEvent steps[] = {press(ch('g')), press(ch('z')), tui::ResizeEvent{120, 30}};
        int frames = 1;
        for (const AppEvent& step : steps) {
            each_drew = loop.frames_reach(frames) && each_drew;
            loop.ticks(30);
            loop.send(step);
            ++frames;
        }
        each_drew = loop.frames_reach(frames) && each_drew;
        loop.ticks(30);
        loop.send(press(ch('q')));
    });
    ASSERT_TRUE(ran.ok());
    EXPECT_TRUE(each_drew);
    // The first frame, then "g", "z" (a key that changes nothing may still
    // change the screen) and the resize; "q" ends the loop before another.
    EXPECT_EQ(loop.screen.frames(), 4);
    EXPECT_EQ(loop.fixture.app.chart_metric, tui::ChartMetric::Gpu);
}

// A console going away ends the loop as "q" does, so the program saves its
// settings and puts the console back; in search mode "q" is only typed.
TEST(MainLoop, AClosingConsoleEndsTheLoopAsQuitDoes)
{
    struct Case {
        const char* name;
        bool searching;
        AppEvent event;
        bool ends;
    };
    const Case cases[] = {
        {"q", false, press(ch('q')), true},
        {"close", false, tui::CloseEvent{}, true},
        {"q while searching", true, press(ch('q')), false},
        {"close while searching", true, tui::CloseEvent{}, true},
    };
    for (const Case& c : cases) {
        Loop loop;
        loop.fixture.app.search_mode = c.searching;
        bool first_drawn = false;
        const Status ran = run_with(loop, [&] {
            first_drawn = loop.frames_reach(1);
            loop.send(c.event);
            // What ends the loop otherwise (out of the search, then quit);
            // the quit only once the loop has ended or drawn what came
            // before it, so that it cannot end the loop before a frame.
            loop.send(press(term::Key{term::KeyCode::Esc, 0, term::ModNone}));
            (void)test::wait_until([&] { return loop.ended || loop.screen.frames() >= 2; });
            loop.send(press(ch('q')));
        });
        ASSERT_TRUE(ran.ok()) << c.name;
        EXPECT_TRUE(first_drawn) << c.name;
        // Ended by the event itself: no frame after the first one.
        EXPECT_EQ(loop.screen.frames() == 1, c.ends) << c.name;
    }
}

TEST(MainLoop, EachTurnOfTheClocksSecondDrawsAFrame)
{
    Loop loop;
    std::atomic<bool> done{false};
    // The clock moves 100 ms each time it is read; after 40 reads, "q".
    std::set<std::int64_t> seconds;
    system_clock::time_point now = kNoon;
    int reads = 0;
    const Status ran = run_with(
        loop,
        [&] {
            while (!done) {
                loop.send(tui::TickEvent{});
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        },
        [&] {
            now += std::chrono::milliseconds(100);
            seconds.insert(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
            if (++reads == 40) {
                done = true;
                loop.send(press(ch('q')));
            }
            return now;
        });
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(reads, 40);
    EXPECT_EQ(loop.screen.frames(), static_cast<int>(seconds.size()));
}

TEST(MainLoop, QueuedSnapshotsFoldBeforeTheFirstFrameAndEachLaterOneDrawsOne)
{
    Loop loop;
    for (float load : {10.0f, 20.0f, 30.0f}) loop.send(with_cpu(load));
    bool each_drew = true;
    const Status ran = run_with(loop, [&] {
        for (int frame = 1; frame <= 2; ++frame) {
            each_drew = loop.frames_reach(frame) && each_drew;
            loop.ticks(30);
            loop.send(with_cpu(40.0f + static_cast<float>(frame)));
        }
        each_drew = loop.frames_reach(3) && each_drew;
        loop.send(press(ch('q')));
    });
    ASSERT_TRUE(ran.ok());
    EXPECT_TRUE(each_drew);
    EXPECT_EQ(loop.screen.frames(), 3);
    const auto cpu = loop.fixture.app.history.cpu_history.contiguous();
    EXPECT_EQ(std::vector<std::uint64_t>(cpu.begin(), cpu.end()), (std::vector<std::uint64_t>{10, 20, 30, 41, 42}));
}

// Below about 30x8 the process table has no room for the kill question: a
// kill key there asks nothing, and a resize down to it cancels the question,
// so "y" never ends a process with no question on screen.
TEST(MainLoop, AKillWaitsForYOnlyWhileItsQuestionCanBeOnScreen)
{
    struct Case {
        const char* what;
        term::Size at_x; // the size when "x" is pressed
        term::Size at_y; // the size when "y" is pressed
    };
    const Case cases[] = {
        {"too small from the start", {30, 8}, {30, 8}},
        {"made too small while the question waits", {160, 45}, {30, 8}},
        {"hidden and shown again", {160, 45}, {160, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = test::SleepingChild::start();
        Loop loop(c.at_x);
        loop.fixture.app.snapshot.processes = {child.row};
        // Each step is sent once the one before it is on screen, so "y"
        // comes as typed, not as a key that was waiting.
        const auto step = [&](AppEvent event) {
            loop.send(std::move(event));
            EXPECT_TRUE(loop.settled());
        };
        const auto resize = [&](term::Size size) {
            loop.screen.resize(size);
            step(tui::ResizeEvent{size.cols, size.rows});
        };
        const Status ran = run_with(loop, [&] {
            EXPECT_TRUE(loop.frames_reach(1));
            step(press(ch('p')));
            step(press(ch('x')));
            resize({30, 8});
            resize(c.at_y);
            step(press(ch('y')));
            loop.send(press(ch('q')));
            loop.send(press(ch('q'))); // in case the first one only dropped a kill
        });
        ASSERT_TRUE(ran.ok());
        EXPECT_FALSE(child.process.wait_for_exit(std::chrono::milliseconds(300))) << "the process was killed";
        EXPECT_FALSE(loop.fixture.app.status_message.has_value()) << *loop.fixture.app.status_message;
    }
}

// A kill question is answered only by a key typed after it showed: not by
// one that was waiting before (a "y" right behind the "x" in a paste or a
// typed-ahead burst), nor by one of a burst too fast to be typed.
TEST(MainLoop, AKillQuestionTakesNoKeyThatWasWaitingOrCameInABurst)
{
    struct Case {
        const char* what;
        bool waiting_y; // a "y" read before the question showed
        bool burst_y;   // a "y" that came in a burst
        bool typed_y;   // a "y" typed once the question showed
        bool killed;
    };
    const Case cases[] = {
        {"waiting", true, false, false, false},
        {"in a burst", false, true, false, false},
        {"typed after it showed", false, false, true, true},
        {"both before one typed", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = test::SleepingChild::start();
        Loop loop;
        loop.fixture.app.snapshot.processes = {child.row};
        loop.fixture.app.show_processes = true;
        loop.fixture.app.selection = 0;
        const Status ran = run_with(loop, [&] {
            const AppEvent waiting = press(ch('y'));
            EXPECT_TRUE(loop.frames_reach(1));
            loop.send(press(ch('x')));
            EXPECT_TRUE(loop.settled()); // the question is on screen
            if (c.waiting_y) loop.send(waiting);
            if (c.burst_y) loop.send(press(ch('y'), true));
            if (c.typed_y) loop.send(press(ch('y')));
            loop.send(press(term::Key{term::KeyCode::Esc, 0, term::ModNone})); // cancels a question left open
            loop.send(press(ch('q')));
        });
        ASSERT_TRUE(ran.ok());
        std::size_t kills = 0;
        for (const TelemetryEvent& event : loop.fixture.events())
            kills += std::holds_alternative<TelemetryEvent::ProcessKill>(event.value) ? 1u : 0u;
        EXPECT_EQ(kills, c.killed ? 1u : 0u);
        if (c.killed) {
            EXPECT_TRUE(child.process.wait_for_exit(std::chrono::seconds(20)));
        }
    }
}

} // namespace
} // namespace velto
