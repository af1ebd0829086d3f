// A call carried out on the main thread for a waiting caller: the result
// comes back, and a queue that drops the work lets the caller go.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shared/main_thread_call.hpp"

namespace velto::gui {
namespace {

// A main thread of the test's own: runs what is queued until closed, then
// drops what is left and everything queued later, as an event loop that
// ended does.
class LoopThread {
public:
    LoopThread() : thread_([this] { run(); }) {}
    ~LoopThread()
    {
        close();
        thread_.join();
    }

    MainThread main()
    {
        return {thread_.get_id(), [this](std::function<void()> work) { post(std::move(work)); }};
    }

    // Holds the loop still: work is queued but not run until resume().
    void pause()
    {
        std::lock_guard hold(lock_);
        paused_ = true;
    }

    std::size_t queued()
    {
        std::lock_guard hold(lock_);
        return queue_.size();
    }

    void close()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard hold(lock_);
            closed_ = true;
            dropped.swap(queue_);
        }
        wake_.notify_all();
        // Destroyed here, outside the lock, as a real queue drops its work.
    }

private:
    void post(std::function<void()> work)
    {
        {
            std::lock_guard hold(lock_);
            if (closed_) return; // `work` is destroyed unrun
            queue_.push_back(std::move(work));
        }
        wake_.notify_all();
    }

    void run()
    {
        std::unique_lock hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return closed_ || (!paused_ && !queue_.empty()); });
            if (closed_) return;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            hold.unlock();
            work();
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool paused_ = false;
    bool closed_ = false;
    std::thread thread_;
};

TEST(MainThreadCall, RunsOnTheMainThreadAndGivesItsResultToTheCaller)
{
    LoopThread loop;
    const MainThread main = loop.main();
    std::thread::id ran_on;
    const Status status = call_on_main(
        main,
        [&]() -> Status {
            ran_on = std::this_thread::get_id();
            // A call from the main thread itself runs there and then: a wait
            // for the queue would never end.
            return call_on_main(
                main, [] { return Status(Error("from the main thread")); }, Error("dropped"));
        },
        Error("dropped"));
    EXPECT_EQ(ran_on, main.id);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "from the main thread");
}

TEST(MainThreadCall, WorkTheLoopDropsLetsTheWaitingCallerGo)
{
    LoopThread loop;
    const MainThread main = loop.main();
    const Error dropped("the event loop has ended");
    loop.pause();
    bool ran = false;
    Status waited;
    std::thread caller([&] {
        waited = call_on_main(
            main,
            [&]() -> Status {
                ran = true;
                return {};
            },
            dropped);
    });
    // The caller waits on work that is queued; the loop ends without it.
    while (loop.queued() == 0) std::this_thread::yield();
    loop.close();
    caller.join();
    EXPECT_FALSE(ran);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message(), dropped.message());

    // Posted after the end: dropped at once.
    const Status late = call_on_main(
        main, [] { return Status(); }, dropped);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), dropped.message());
}

} // namespace
} // namespace velto::gui
