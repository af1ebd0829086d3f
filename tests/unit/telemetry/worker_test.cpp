/*
 * Tests the telemetry pipeline: events sent through a TelemetryClient cross a channel to
 * run_telemetry_worker, which batches them, stamps them from its wall clock and posts the batch as
 * JSON. Collector is a loopback server that records every answered post and can answer with chosen
 * statuses or hold requests at a gate. Worker runs the worker on a thread the test joins, and
 * ManualClock replaces the worker's clock so flush deadlines pass only when a test advances it.
 * The tests check exact bodies, when flushes happen, that failed or hung posts are dropped without
 * retry, and that a slow collector does not hold up sends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "telemetry/client.hpp"
#include "telemetry/worker.hpp"
// After the headers whose names the system's headers take as macros
// (`interface`), which the server brings in on Windows.
#include "support/canned_server.hpp"
#include "support/thread_count.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using E = TelemetryEvent;
using test::Gate;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Appended to the server URL for every endpoint, and also used to build the unreachable endpoint
// in the flush test.
constexpr const char* kPath = "/api/v1/events";
// The log target whose captured texts the tests compare.
const std::string kTarget = "velto::telemetry";

// One recorded request; content_type is empty when the request carried no such header.
struct Post {
    std::string body;
    std::string content_type;

    // The "tab" of every event in the batch, the tags the tests send.
    std::vector<std::string> tabs() const
    {
        std::vector<std::string> out;
        // parse and at() throw on a body that is not JSON or lacks "batch" or "tab", so a
        // malformed post fails the test loudly instead of giving an empty list.
        const auto parsed = nlohmann::json::parse(body);
        for (const auto& element : parsed.at("batch")) out.push_back(element.at("tab"));
        return out;
    }
};

// A telemetry collection service on loopback that records every post. The
// first requests may be answered with chosen statuses or held at a gate.
class Collector {
public:
    // The handler is installed before start() so that no request can reach the server without it.
    Collector()
    {
        // Runs on the server's threads, so statuses_, held_ and posts_ are only touched under
        // mutex_.
        server_.answer_with([this](const test::SeenRequest& request) {
            test::CannedAnswer answer(200, "{}");
            bool hold = false;
            {
                std::lock_guard lock(mutex_);
                // Statuses are consumed front first: after answer_with({500, 404}) the first
                // request gets 500, the second 404 and every later one 200.
                if (!statuses_.empty()) {
                    answer.status = statuses_.front();
                    statuses_.erase(statuses_.begin());
                }
                // A held request also consumes a queued status, since the status is taken before
                // the hold is decided.
                if (held_ > 0) {
                    --held_;
                    hold = true;
                }
            }
            // Never recorded: the client has long given up on it.
            if (hold) return answer.held_by(gate_);
            // Called outside the lock so the hook can take other locks, such as
            // ManualClock::advance, without deadlock; read unlocked, so it must not change while
            // posts run.
            if (during_post_) during_post_();
            {
                std::lock_guard lock(mutex_);
                const auto type = request.headers.find("content-type");
                posts_.push_back({request.body, type == request.headers.end() ? "" : type->second});
                // Notified under the lock so a waiter in wait_for_posts sees the new size when it
                // wakes.
                arrived_.notify_all();
            }
            return answer;
        });
        server_.start();
    }
    // The body runs before any member is destroyed, so opening the gate first lets a held handler
    // return before server_ stops.
    ~Collector() { gate_.open(); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    std::string endpoint() const { return server_.url(kPath); }

    // The statuses of the next requests, in order; 200 afterwards.
    void answer_with(std::vector<int> statuses)
    {
        std::lock_guard lock(mutex_);
        statuses_ = std::move(statuses);
    }
    // Counts from the next request the server sees, replacing any count still left.
    void hold_first_requests(int count)
    {
        std::lock_guard lock(mutex_);
        held_ = count;
    }
    Gate& gate() { return gate_; }
    // Runs inside every post that is answered; set before the first one.
    void during_post(std::function<void()> hook) { during_post_ = std::move(hook); }

    // False if the limit passes with fewer than count posts; the predicate is evaluated under
    // mutex_.
    bool wait_for_posts(std::size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return posts_.size() >= count; });
    }
    // Returns a copy so the caller can inspect it while handlers keep appending.
    std::vector<Post> posts()
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Post> posts_;
    std::vector<int> statuses_;
    int held_ = 0;
    std::function<void()> during_post_;
    Gate gate_;
    // Last, so it stops (and its handlers finish) before the rest goes.
    test::CannedServer server_;
};

// A worker on a thread the test owns, so a test can see it end.
class Worker {
public:
    // The channel's sender goes into client_ and its receiver into the thread, so client_ and its
    // copies are the worker's only input.
    explicit Worker(TelemetryWorkerOptions options)
    {
        auto channel = make_channel<TelemetryEvent>();
        client_ = TelemetryClient(std::move(channel.first));
        // mutable lets the lambda move the captured receiver and options into the worker; ended_
        // is set only after the worker has returned.
        thread_ = std::thread([this, receiver = std::move(channel.second), options = std::move(options)]() mutable {
            run_telemetry_worker(std::move(receiver), std::move(options));
            ended_ = true;
        });
    }
    // join waits for run_telemetry_worker to return, which needs shutdown or every client to be
    // gone.
    ~Worker()
    {
        // Dropping the sender held here first; joining while still holding it could leave the
        // worker waiting on an open channel.
        client_ = TelemetryClient();
        thread_.join();
    }

    const TelemetryClient& client() const { return client_; }
    void send(std::string tab) { send_telemetry_event(client_, E::TabSwitch{std::move(tab)}); }
    void shutdown() { shutdown_telemetry(client_); }
    // Every client gone: the channel closes for the worker.
    void drop_client() { client_ = TelemetryClient(); }

    // Polls every 2 ms and returns the flag read after the loop, so a worker that ends right at
    // the deadline still counts.
    bool ends_within(std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!ended_ && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
        return ended_;
    }

private:
    TelemetryClient client_;
    // Atomic because the worker thread writes it and the test thread polls it.
    std::atomic<bool> ended_ = false;
    std::thread thread_;
};

// A monotonic clock that moves only when the test moves it. The worker's
// waits on it look at the channel every millisecond of real time and end
// when the clock reaches their limit.
class ManualClock {
public:
    // One hour past the steady clock's epoch, so deadlines such as kStart + 400ms are easy to
    // spell.
    static constexpr Clock::time_point kStart{std::chrono::hours(1)};

    // Both callables capture this, so the ManualClock must outlive the worker; each test declares
    // the clock before the Worker for that reason.
    TelemetryClock clock()
    {
        return {
            [this] { return now(); },
            [this](Receiver<E>& receiver, std::optional<Clock::duration> limit) { return receive(receiver, limit); }};
    }

    Clock::time_point now()
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // The notify wakes a waiting receive at once so it re-checks its deadline instead of waiting
    // out its 1 ms.
    void advance(Clock::duration by)
    {
        std::lock_guard lock(mutex_);
        now_ += by;
        changed_.notify_all();
    }

    // True once the worker has found nothing more to take since this call
    // and waits; until() then says up to when.
    bool settles(std::chrono::milliseconds limit = 10s)
    {
        // Snapshotting empty_looks_ means only an empty look made after this call counts, so the
        // worker has seen the latest advance and queue.
        std::unique_lock lock(mutex_);
        const std::uint64_t seen = empty_looks_;
        return changed_.wait_for(lock, limit, [&] { return empty_looks_ > seen; });
    }
    // Nothing: the wait has no limit.
    std::optional<Clock::time_point> until()
    {
        // Holds the deadline of the worker's latest receive, or nothing if that wait had no limit.
        std::lock_guard lock(mutex_);
        return until_;
    }

private:
    // Turns a limit into an absolute deadline on the manual time, then loops: an event wins, a
    // closed channel or a reached deadline gives nullopt, otherwise it counts an empty look and
    // sleeps 1 ms of real time. At kStart with a 400ms limit, until_ is kStart + 400ms;
    // advance(399ms) keeps it waiting, and one more advance(1ms) makes now_ >= until_.
    std::optional<E> receive(Receiver<E>& receiver, std::optional<Clock::duration> limit)
    {
        std::unique_lock lock(mutex_);
        // Reset on every call so until() never reports the deadline of an earlier wait.
        until_.reset();
        if (limit) until_ = now_ + *limit;
        for (;;) {
            if (auto event = receiver.try_receive()) return event;
            // Checked after try_receive, so a queued event is still returned once the deadline has
            // passed.
            if (receiver.disconnected() || (until_ && now_ >= *until_)) return std::nullopt;
            ++empty_looks_;
            changed_.notify_all();
            // wait_for releases mutex_ while sleeping, letting advance and settles run between
            // looks.
            changed_.wait_for(lock, 1ms);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point now_ = kStart;
    std::optional<Clock::time_point> until_;
    std::uint64_t empty_looks_ = 0;
};

// The fixed anonymous_id is the one the exact-body tests expect; interval goes straight into
// flush_interval, nullopt included.
TelemetryWorkerOptions options_for(const Collector& collector, std::optional<Clock::duration> interval)
{
    TelemetryWorkerOptions options;
    options.endpoint = collector.endpoint();
    options.anonymous_id = "0d9e8f7a-6b5c-4d3e-8f21-00aa11bb22cc";
    options.flush_interval = interval;
    return options;
}

// Threads of this process that carry the worker's name.
int telemetry_threads() { return test::threads_named("telemetry-flush"); }

// Polls every 5 ms because thread counts are only sampled; returns a fresh count taken after the
// loop.
bool telemetry_threads_become(int count, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = Clock::now() + limit;
    while (telemetry_threads() != count && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return telemetry_threads() == count;
}

// Concatenates in post order, so failed and delivered posts both appear in the sequence they
// reached the collector.
std::vector<std::string> all_tabs(const std::vector<Post>& posts)
{
    std::vector<std::string> out;
    for (const Post& post : posts)
        for (std::string& tab : post.tabs()) out.push_back(std::move(tab));
    return out;
}

// The wall clock returns 1700000000000 ms and steps by 7 on each call, so the fourteen events
// carry 0, 7, 14 … 91 ms past that start; any extra or missing stamp shifts every later timestamp.
TEST(TelemetryWorker, PostsTheExactBatchOfAScriptedSession)
{
    using namespace std::chrono;
    Collector collector;
    auto options = options_for(collector, std::nullopt);
    std::atomic<std::int64_t> next_ms{1700000000000};
    // fetch_add returns the value before adding, so the first event gets the start value itself.
    options.wall_clock = [&] { return system_clock::time_point(milliseconds(next_ms.fetch_add(7))); };
    Worker worker(std::move(options));
    const TelemetryClient& client = worker.client();

    send_telemetry_event(client, E::SessionStart{"tui", "1.5.1", "Debian GNU/Linux 12 (bookworm)"});
    // The quoted device name checks that strings are JSON-escaped in the body.
    send_telemetry_event(client, E::GpuPath{"nvml", 2, {"NVIDIA GeForce RTX 4090", "Quadro \"P\" 2000"}});
    send_telemetry_event(client, E::TabSwitch{"gpu"});
    send_telemetry_event(client, E::ChartModeToggle{"horizon"});
    send_telemetry_event(client, E::FilterChange{"ai"});
    send_telemetry_event(client, E::PanelSwitch{"watchlist"});
    send_telemetry_event(client, E::PluginUsed{"temps", "running"});
    send_telemetry_event(client, E::Heartbeat{"cpu", 287, 1});
    send_telemetry_event(client, E::ProcessKill{true});
    send_telemetry_event(client, E::ProcessKill{false});
    send_telemetry_event(client, E::TrayIconClicked{});
    send_telemetry_event(client, E::TrayMenuItemSelected{"show"});
    send_telemetry_event(client, E::WindowClosedToTray{});
    send_telemetry_event(client, E::SessionEnd{42});
    shutdown_telemetry(client);
    ASSERT_TRUE(worker.ends_within(10s));

    const auto posts = collector.posts();
    // With no interval nothing is posted before shutdown, so every event lands in a single post.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].content_type, "application/json");
    EXPECT_EQ(
        posts[0].body,
        R"({"anonymous_id":"0d9e8f7a-6b5c-4d3e-8f21-00aa11bb22cc","batch":[)"
        R"j({"timestamp_ms":1700000000000,"event":"session_start","interface":"tui","app_version":"1.5.1","os_version":"Debian GNU/Linux 12 (bookworm)"},)j"
        R"({"timestamp_ms":1700000000007,"event":"gpu_path","path":"nvml","device_count":2,"device_names":["NVIDIA GeForce RTX 4090","Quadro \"P\" 2000"]},)"
        R"({"timestamp_ms":1700000000014,"event":"tab_switch","tab":"gpu"},)"
        R"({"timestamp_ms":1700000000021,"event":"chart_mode_toggle","mode":"horizon"},)"
        R"({"timestamp_ms":1700000000028,"event":"filter_change","filter":"ai"},)"
        R"({"timestamp_ms":1700000000035,"event":"panel_switch","panel":"watchlist"},)"
        R"({"timestamp_ms":1700000000042,"event":"plugin_used","plugin_name":"temps","state":"running"},)"
        R"({"timestamp_ms":1700000000049,"event":"heartbeat","current_tab":"cpu","process_count":287,"plugin_count":1},)"
        R"({"timestamp_ms":1700000000056,"event":"process_kill","success":true},)"
        R"({"timestamp_ms":1700000000063,"event":"process_kill","success":false},)"
        R"({"timestamp_ms":1700000000070,"event":"tray_icon_clicked"},)"
        R"({"timestamp_ms":1700000000077,"event":"tray_menu_item_selected","item":"show"},)"
        R"({"timestamp_ms":1700000000084,"event":"window_closed_to_tray"},)"
        R"({"timestamp_ms":1700000000091,"event":"session_end","duration_secs":42}]})");
}

// A wall clock one hour before the system clock's epoch gives timestamp_ms 0, not a negative
// number.
TEST(TelemetryWorker, StampsWithTheTimeOfReceiptAndZeroBeforeTheEpoch)
{
    using namespace std::chrono;
    Collector collector;
    auto options = options_for(collector, std::nullopt);
    options.wall_clock = [] { return system_clock::time_point() - hours(1); };
    Worker worker(std::move(options));
    worker.send("cpu");
    worker.shutdown();
    ASSERT_TRUE(worker.ends_within(10s));
    const auto posts = collector.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, R"({"anonymous_id":"0d9e8f7a-6b5c-4d3e-8f21-00aa11bb22cc","batch":[)"
                             R"({"timestamp_ms":0,"event":"tab_switch","tab":"cpu"}]})");
}

TEST(TelemetryWorker, PostsWhatArrivedAtEachFlushInterval)
{
    constexpr auto kStart = ManualClock::kStart;
    Collector collector;
    ManualClock clock;
    // Each answered post moves manual time by 50 ms, so the test can tell whether the next
    // interval counts from the post's start or its end.
    collector.during_post([&] { clock.advance(50ms); });
    auto options = options_for(collector, 400ms);
    options.clock = clock.clock();
    Worker worker(std::move(options));
    worker.send("a");
    worker.send("b");
    ASSERT_TRUE(clock.settles());
    EXPECT_EQ(clock.until(), kStart + 400ms);
    // now is kStart + 399ms, one short of the deadline, so nothing may be posted yet.
    clock.advance(399ms);
    ASSERT_TRUE(clock.settles());
    EXPECT_TRUE(collector.posts().empty());
    // now reaches kStart + 400ms; the post moves it to kStart + 450ms, and 450 + 400 gives the
    // next deadline of 850.
    clock.advance(1ms);
    ASSERT_TRUE(collector.wait_for_posts(1));
    worker.send("c");
    ASSERT_TRUE(clock.settles());
    // The next interval counts from the end of the previous post.
    EXPECT_EQ(clock.until(), kStart + 850ms);
    EXPECT_EQ(collector.posts().size(), 1u);
    clock.advance(400ms);
    ASSERT_TRUE(collector.wait_for_posts(2));
    worker.shutdown();
    ASSERT_TRUE(worker.ends_within(10s));

    const auto posts = collector.posts();
    ASSERT_EQ(posts.size(), 2u) << "nothing is left for the final flush";
    EXPECT_EQ(posts[0].tabs(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(posts[1].tabs(), (std::vector<std::string>{"c"}));
}

// A zero interval flushes after each event, giving three posts in sending order.
TEST(TelemetryWorker, ZeroIntervalPostsEveryEventAlone)
{
    Collector collector;
    Worker worker(options_for(collector, Clock::duration::zero()));
    worker.send("a");
    worker.send("b");
    worker.send("c");
    ASSERT_TRUE(collector.wait_for_posts(3));
    worker.shutdown();
    ASSERT_TRUE(worker.ends_within(10s));
    const auto posts = collector.posts();
    ASSERT_EQ(posts.size(), 3u);
    // Builds "a", "b", "c" from the index to match the order of the sends.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(posts[i].tabs(), std::vector<std::string>{std::string(1, static_cast<char>('a' + i))});
}

TEST(TelemetryWorker, AfterAnIdleFlushTimeTheNextEventIsPostedAtOnce)
{
    constexpr auto kStart = ManualClock::kStart;
    Collector collector;
    ManualClock clock;
    auto options = options_for(collector, 1500ms);
    options.clock = clock.clock();
    Worker worker(std::move(options));
    ASSERT_TRUE(clock.settles());
    EXPECT_EQ(clock.until(), kStart + 1500ms);
    // now is kStart + 1800ms; with an empty batch the worker then waits for an event with no
    // limit.
    clock.advance(1800ms); // the flush time passes with nothing to post
    ASSERT_TRUE(clock.settles());
    EXPECT_EQ(clock.until(), std::nullopt) << "nothing to wait for but the next event";
    // Posted with the clock standing still, not at the next multiple of the
    // interval.
    worker.send("late");
    ASSERT_TRUE(collector.wait_for_posts(1));
    // The first post went out at kStart + 1800ms, so this event's deadline is 1800 + 1500 = kStart
    // + 3300ms.
    worker.send("next");
    ASSERT_TRUE(clock.settles());
    EXPECT_EQ(clock.until(), kStart + 3300ms);
    EXPECT_EQ(collector.posts().size(), 1u);
    clock.advance(1500ms);
    ASSERT_TRUE(collector.wait_for_posts(2));
    worker.shutdown();
    ASSERT_TRUE(worker.ends_within(10s));

    const auto posts = collector.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].tabs(), std::vector<std::string>{"late"});
    EXPECT_EQ(posts[1].tabs(), std::vector<std::string>{"next"});
}

// Both no interval and the largest duration leave the worker waiting without a limit, so until()
// is nullopt in each case.
TEST(TelemetryWorker, AnIntervalLongerThanTheRunPostsOnlyAtShutdown)
{
    for (std::optional<Clock::duration> interval :
         {std::optional<Clock::duration>(), std::optional(Clock::duration::max())}) {
        Collector collector;
        ManualClock clock;
        auto options = options_for(collector, interval);
        options.clock = clock.clock();
        Worker worker(std::move(options));
        worker.send("a");
        worker.send("b");
        ASSERT_TRUE(clock.settles());
        EXPECT_EQ(clock.until(), std::nullopt);
        // 876000 hours of manual time pass with no post, which shows that no deadline is pending.
        clock.advance(std::chrono::hours(24 * 365 * 100));
        ASSERT_TRUE(clock.settles());
        EXPECT_TRUE(collector.posts().empty());
        worker.shutdown();
        // Sent after shutdown, this event must not appear in the final post, which holds only "a"
        // and "b".
        worker.send("after shutdown");
        ASSERT_TRUE(worker.ends_within(10s));
        worker.send("after the end"); // dropped without a word
        const auto posts = collector.posts();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].tabs(), (std::vector<std::string>{"a", "b"}));
    }
}

// Two 50 ms flush times pass with an empty batch, and shutdown adds no request either.
TEST(TelemetryWorker, ShutdownWithNothingToPostSendsNoRequest)
{
    Collector collector;
    ManualClock clock;
    auto options = options_for(collector, 50ms);
    options.clock = clock.clock();
    Worker worker(std::move(options));
    ASSERT_TRUE(clock.settles());
    clock.advance(120ms);
    ASSERT_TRUE(clock.settles());
    worker.shutdown();
    ASSERT_TRUE(worker.ends_within(10s));
    EXPECT_TRUE(collector.posts().empty());
}

TEST(TelemetryWorker, EndsWithAFinalPostOnceEveryClientIsGone)
{
    Collector collector;
    Worker worker(options_for(collector, std::nullopt));
    // The copy is destroyed when the thread ends, and join orders its event before the owner's.
    std::thread other([copy = worker.client()] { send_telemetry_event(copy, E::TabSwitch{"from another thread"}); });
    other.join();
    worker.send("from the owner");
    // With the last sender gone the worker makes one final post and returns.
    worker.drop_client();
    ASSERT_TRUE(worker.ends_within(10s));
    const auto posts = collector.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].tabs(), (std::vector<std::string>{"from another thread", "from the owner"}));
}

TEST(TelemetryWorker, AFailedPostDropsItsBatchAndTheWorkerGoesOn)
{
    log::ScopedCapture capture;
    Collector collector;
    // Zero interval below puts each event in its own post, so the 500 and 404 fall on the first
    // two.
    collector.answer_with({500, 404});
    Worker worker(options_for(collector, Clock::duration::zero()));
    worker.send("lost to 500");
    ASSERT_TRUE(collector.wait_for_posts(1));
    worker.send("lost to 404");
    ASSERT_TRUE(collector.wait_for_posts(2));
    worker.send("delivered");
    ASSERT_TRUE(collector.wait_for_posts(3));
    worker.shutdown();
    ASSERT_TRUE(worker.ends_within(10s));
    // The collector records posts whatever status it returns, so the failed batches appear here
    // once each and never again.
    EXPECT_EQ(all_tabs(collector.posts()), (std::vector<std::string>{"lost to 500", "lost to 404", "delivered"}))
        << "nothing is retried";
    EXPECT_THAT(capture.texts(kTarget, log::Level::Debug),
                ElementsAre("Telemetry flush failed (dropping batch): The requested URL returned error: 500",
                            "Telemetry flush failed (dropping batch): The requested URL returned error: 404",
                            "Telemetry: flushed 1 events"));
}

TEST(TelemetryWorker, APostThatHangsTimesOutAndIsDropped)
{
    Collector collector;
    // The held request is never recorded, so the later post is the first one seen.
    collector.hold_first_requests(1);
    auto options = options_for(collector, Clock::duration::zero());
    // After 300 ms the worker abandons the held post and goes on to the next event.
    options.post_timeout = 300ms;
    Worker worker(std::move(options));
    worker.send("hangs");
    // Waiting until the worker is inside its held post makes sure "delivered" is sent while it
    // hangs.
    ASSERT_TRUE(collector.gate().wait_for_waiters(1));
    worker.send("delivered");
    ASSERT_TRUE(collector.wait_for_posts(1));
    worker.shutdown();
    ASSERT_TRUE(worker.ends_within(10s));
    EXPECT_EQ(all_tabs(collector.posts()), std::vector<std::string>{"delivered"});
}

TEST(TelemetryFlush, EmptiesTheBatchWhateverTheOutcome)
{
    log::ScopedCapture capture;
    Collector collector;
    std::vector<TimedEvent> batch;
    // flush_telemetry takes the batch by reference and clears it; an empty batch makes no request.
    flush_telemetry(collector.endpoint(), "id", batch);
    EXPECT_TRUE(collector.posts().empty()) << "an empty batch sends nothing";

    // A closed loopback port, a string that is no URL and an unsupported scheme each fail before
    // any post is recorded.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + kPath;
    for (const std::string& endpoint : {unreachable, std::string("not an address"), std::string("ftp://127.0.0.1/x")}) {
        batch.push_back({1, E::TabSwitch{"x"}});
        flush_telemetry(endpoint, "id", batch);
        EXPECT_TRUE(batch.empty()) << endpoint;
    }

    batch.push_back({1, E::TabSwitch{"x"}});
    // An event that cannot be serialized makes the whole batch unwritable, so the serializable
    // event before it is dropped too and nothing is sent.
    batch.push_back({2, E::Shutdown{}});
    flush_telemetry(collector.endpoint(), "id", batch);
    EXPECT_TRUE(batch.empty()) << "a batch that cannot be written is dropped";
    EXPECT_TRUE(collector.posts().empty());

    const auto texts = capture.texts(kTarget, log::Level::Debug);
    // Three flush failures plus the serialize error; the empty batch contributes no text.
    ASSERT_EQ(texts.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_THAT(texts[i], StartsWith("Telemetry flush failed (dropping batch): "));
    EXPECT_EQ(texts[3], "Telemetry serialize error: the enum variant TelemetryEvent::Shutdown cannot be serialized");
}

TEST(TelemetryClientTest, ASlowCollectorNeverBlocksASender)
{
    log::ScopedCapture capture;
    Collector collector;
    collector.hold_first_requests(1);
    const int before = telemetry_threads();
    // Turns telemetry on and starts a worker thread named telemetry-flush.
    TelemetryClient client = init_telemetry(true, collector.endpoint(), 0, "slow-collector-id");
    ASSERT_TRUE(client.is_on());
    EXPECT_THAT(capture.texts(kTarget, log::Level::Info),
                ElementsAre("Telemetry enabled — endpoint: " + collector.endpoint()));
    EXPECT_TRUE(telemetry_threads_become(before + 1)) << "one worker named telemetry-flush";

    send_telemetry_event(client, E::TabSwitch{"first"});
    // The worker is blocked in its held post before the hundred sends start.
    ASSERT_TRUE(collector.gate().wait_for_waiters(1)) << "the worker is stuck in its post";

    // Every send returns while the worker is still in its held post (for up
    // to its 5 s time-out): nothing was posted after it yet. A send that
    // waited for the worker would return only once it had posted again.
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        expected.push_back("e" + std::to_string(i));
        send_telemetry_event(client, E::TabSwitch{expected.back()});
    }
    // Still empty because the held post is unrecorded and the worker has not posted since.
    EXPECT_TRUE(collector.posts().empty()) << "a send waited until the worker was free";

    collector.gate().open(); // the held post ends unrecorded
    // A hundred posts carrying a hundred tabs means one event per post, all in sending order.
    ASSERT_TRUE(collector.wait_for_posts(expected.size()));
    EXPECT_EQ(all_tabs(collector.posts()), expected);

    shutdown_telemetry(client);
    // The thread count falls back once the worker ends.
    EXPECT_TRUE(telemetry_threads_become(before)) << "Shutdown ends the worker";
}

TEST(TelemetryClientTest, OffMeansNoThreadAndNoRequest)
{
    log::ScopedCapture capture;
    Collector collector;
    const int before = telemetry_threads();
    TelemetryClient client = init_telemetry(false, collector.endpoint(), 0, "unused");
    EXPECT_FALSE(client.is_on());
    send_telemetry_event(client, E::SessionStart{"tui", "1.5.1", os_version_text()});
    send_telemetry_event(client, E::ProcessKill{true});
    send_telemetry_event(client, E::SessionEnd{3});
    shutdown_telemetry(client);
    // Gives any thread that might have been started time to show up in the count.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(telemetry_threads(), before);
    EXPECT_TRUE(collector.posts().empty());
    EXPECT_THAT(capture.texts(kTarget, log::Level::Info), ElementsAre("Telemetry disabled"));
    // The disable message is the only record, so sends and shutdown on an off client log nothing.
    EXPECT_EQ(capture.records().size(), 1u) << "nothing else is logged";

    // A default-constructed client was never initialised; sending through it must simply return.
    TelemetryClient never_started;
    send_telemetry_event(never_started, E::TrayIconClicked{});
}

} // namespace
} // namespace velto
