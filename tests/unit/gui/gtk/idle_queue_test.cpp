// Work handed to the GTK main thread: run there when its loop turns (work for
// later once its time has passed), and let go, with whoever waits for it,
// when the loop has ended.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>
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

TEST(IdleQueue, RunsWorkForLaterOnceItsTimeHasPassedAndDropsWhatIsLeftWhenClosed)
{
    Context loop;
    IdleQueue queue(loop.context);
    bool soon = false;
    queue.post_after(std::chrono::milliseconds(1), [&] { soon = true; });
    while (!soon) g_main_context_iteration(loop.context, TRUE);

    bool later = false;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    queue.post_after(std::chrono::hours(1), [&later, held = std::move(held)] { later = true; });
    g_main_context_iteration(loop.context, FALSE);
    EXPECT_FALSE(later) << "ran before its time";
    EXPECT_FALSE(watched.expired());
    queue.close();
    EXPECT_TRUE(watched.expired()) << "kept after the queue closed";
    EXPECT_FALSE(later);
}

} // namespace
} // namespace velto::gui::gtk
