// What reaches the window's thread from other threads: the bridge's framing
// over the message channel, calls that wait for the window's thread, and
// work for later.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.hpp"
#include "shared/main_thread_call.hpp"
#include "win32/channel_messages.hpp"
#include "win32/main_queue.hpp"

namespace velto::test::windesk {
namespace {

using gui::call_on_main;
using gui::MainThread;
using gui::win32::answer_message;
using gui::win32::call_number;
using gui::win32::event_message;
using gui::win32::MainQueue;

TEST(ChannelMessages, TheCallsNumberIsReadFromWhereTheBridgeScriptWritesIt)
{
    struct Case {
        const char* message;
        std::optional<std::uint64_t> number;
    };
    for (const Case& c : {
             Case{R"({"id":1,"token":"t","command":"c","args":{}})", 1},
             Case{R"({"id":18446744073709551615,"token":"t"})", 18446744073709551615u},
             Case{R"({"id":7})", 7},
             Case{R"({"id":18446744073709551616,"token":"t"})", std::nullopt},
             Case{R"({"id":01,"token":"t"})", std::nullopt},
             Case{R"({"id":-1,"token":"t"})", std::nullopt},
             Case{R"({"id":"1","token":"t"})", std::nullopt},
             Case{R"({"id":1.5,"token":"t"})", std::nullopt},
             Case{R"({"id":1)", std::nullopt},
             Case{R"({"token":"t","id":1})", std::nullopt},
             Case{R"( {"id":1,"token":"t"})", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(call_number(c.message), c.number) << c.message;
    }
}

TEST(ChannelMessages, AnswersAndEventsCarryTheirJsonAsText)
{
    EXPECT_EQ(answer_message(3, R"({"ok":true,"value":"a\"b"})"),
              R"({"id":3,"answer":"{\"ok\":true,\"value\":\"a\\\"b\"}"})");
    EXPECT_EQ(event_message("velto://snapshot", "{\"cpu\":1}\n"),
              R"({"event":"velto://snapshot","payload":"{\"cpu\":1}\n"})");
}

// Runs this thread's messages until `thread` has its result.
template <class Result>
bool pump_for(const std::optional<Result>& result, std::mutex& lock)
{
    return pump_until([&] {
        std::lock_guard<std::mutex> hold(lock);
        return result.has_value();
    });
}

TEST(WindowThreadCall, RunsOnTheWindowsThreadAndLetsTheCallerGoOnceThatThreadStopsRunningWork)
{
    MainQueue queue;
    const DWORD window_thread = ::GetCurrentThreadId();
    const MainThread main{std::this_thread::get_id(),
                          [&queue](std::function<void()> work) { queue.post(std::move(work)); }};
    const Error ended("the window's thread has ended");
    std::mutex lock;
    std::optional<std::string> first;
    DWORD ran_on = 0;
    std::thread caller([&] {
        Status status = call_on_main(
            main,
            [&]() -> Status {
                ran_on = ::GetCurrentThreadId();
                return Error("from the window's thread");
            },
            ended);
        std::lock_guard<std::mutex> hold(lock);
        first = status ? "ok" : status.error().message();
    });
    EXPECT_TRUE(pump_for(first, lock));
    caller.join();
    EXPECT_EQ(first, "from the window's thread");
    EXPECT_EQ(ran_on, window_thread);

    // The message loop has ended: a caller that waited for it would wait
    // for ever.
    queue.close();
    bool ran = false;
    Status later;
    std::thread late([&] {
        later = call_on_main(
            main,
            [&]() -> Status {
                ran = true;
                return {};
            },
            ended);
    });
    late.join();
    EXPECT_FALSE(ran);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(), ended.message());
}

TEST(MainQueue, WorkThatRunsAMessageLoopOfItsOwnHoldsUpNothingPostedAfterItWhichRunsInOrder)
{
    MainQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("dialog opens");
        // The loop of a dialog, open until what came after it has run.
        pump_until([&] { return ran.size() == 4; });
        ran.push_back("dialog closes");
    });
    queue.post([&] {
        ran.push_back("second");
        queue.post([&] { ran.push_back("posted from the dialog's loop"); });
    });
    queue.post([&] { ran.push_back("third"); });
    EXPECT_TRUE(pump_until([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"dialog opens", "second", "third", "posted from the dialog's loop",
                                             "dialog closes"}));
}

TEST(MainQueue, RunsWorkForLaterOnceItsTimeHasPassedAndDropsWhatIsLeftWhenClosed)
{
    MainQueue queue;
    bool soon = false;
    queue.post_after(std::chrono::milliseconds(1), [&] { soon = true; });
    EXPECT_TRUE(pump_until([&] { return soon; }));

    bool later = false;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    queue.post_after(std::chrono::hours(1), [&later, held = std::move(held)] { later = true; });
    EXPECT_FALSE(watched.expired());
    queue.close();
    EXPECT_TRUE(watched.expired()) << "kept after the queue closed";
    EXPECT_FALSE(later);
}

} // namespace
} // namespace velto::test::windesk
