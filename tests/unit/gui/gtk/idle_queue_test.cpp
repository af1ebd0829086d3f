// Work handed to the GTK main thread: run there when its loop turns, and let
// go, with whoever waits for it, when the loop has ended.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <thread>

#include "gtk/main_loop.hpp"
#include "shared/main_thread_call.hpp"

namespace velto::gui::gtk {
namespace {

struct Context {
    GMainContext* context = g_main_context_new();
    ~Context() { g_main_context_unref(context); }
};

TEST(IdleQueue, RunsWorkWhenTheLoopTurnsAndDropsItOnceTheLoopHasEnded)
{
    Context loop;
    IdleQueue queue(loop.context);
    const MainThread main{std::this_thread::get_id(), [&](std::function<void()> work) { queue.post(std::move(work)); }};
    const Error dropped("the event loop has ended");

    std::atomic<bool> answered = false;
    std::thread::id ran_on;
    std::thread caller([&] {
        const Status status = call_on_main(
            main,
            [&]() -> Status {
                ran_on = std::this_thread::get_id();
                return {};
            },
            dropped);
        EXPECT_TRUE(status);
        answered = true;
        g_main_context_wakeup(loop.context);
    });
    while (!answered) g_main_context_iteration(loop.context, TRUE);
    caller.join();
    EXPECT_EQ(ran_on, main.id);

    // The loop stops turning with a caller waiting: closing lets it go.
    std::atomic<bool> ran = false;
    Status waited;
    std::thread stranded([&] {
        waited = call_on_main(
            main,
            [&]() -> Status {
                ran = true;
                return {};
            },
            dropped);
    });
    while (!g_main_context_pending(loop.context)) std::this_thread::yield();
    queue.close();
    stranded.join();
    EXPECT_FALSE(ran);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message(), dropped.message());

    const Status late = [&] {
        Status s;
        std::thread([&] {
            s = call_on_main(
                main, [] { return Status(); }, dropped);
        }).join();
        return s;
    }();
    ASSERT_FALSE(late);
    EXPECT_FALSE(g_main_context_pending(loop.context));
}

} // namespace
} // namespace velto::gui::gtk
