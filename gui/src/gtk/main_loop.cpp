#include "gtk/main_loop.hpp"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace velto::gui::gtk {

struct IdleQueue::Posted {
    // Stored last, with release, and loaded with acquire where the work is
    // run or dropped: GLib's own locking hands the record over too, but the
    // race checker cannot see into GLib.
    std::atomic<IdleQueue*> queue{nullptr};
    GSource* source = nullptr;
    std::function<void()> work;
};

// Always through an idle source, never on the calling thread:
// g_main_context_invoke would run the work right there whenever the context
// happens to be free (before the loop runs, or after it ended).
void IdleQueue::post(std::function<void()> work)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    attach(source, std::move(work));
}

void IdleQueue::post_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT);
    attach(g_timeout_source_new(static_cast<guint>(ms)), std::move(work));
}

void IdleQueue::attach(GSource* source, std::function<void()> work)
{
    std::lock_guard hold(lock_);
    if (closed_) { // `work` goes unrun
        g_source_unref(source);
        return;
    }
    auto* posted = new Posted;
    posted->source = source;
    posted->work = std::move(work);
    posted->queue.store(this, std::memory_order_release);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* record = static_cast<Posted*>(data);
            if (record->queue.load(std::memory_order_acquire) != nullptr) record->work();
            return G_SOURCE_REMOVE;
        },
        posted,
        // Run or destroyed unrun; GLib calls this with the context unlocked.
        [](gpointer data) {
            auto* record = static_cast<Posted*>(data);
            {
                IdleQueue* queue = record->queue.load(std::memory_order_acquire);
                std::lock_guard guard(queue->lock_);
                queue->pending_.erase(record->source);
            }
            delete record;
        });
    pending_.insert(source);
    g_source_attach(source, context_);
    g_source_unref(source);
}

void IdleQueue::close()
{
    std::unordered_set<GSource*> left;
    {
        std::lock_guard hold(lock_);
        closed_ = true;
        left.swap(pending_);
    }
    // Each destroy runs the work's destructor, outside the lock.
    for (GSource* source : left) g_source_destroy(source);
}

namespace {

IdleQueue& main_queue()
{
    static auto* queue = new IdleQueue(nullptr); // the default context; detached threads reach it to the end
    return *queue;
}

} // namespace

void post_to_main(std::function<void()> work) { main_queue().post(std::move(work)); }

void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    main_queue().post_after(delay, std::move(work));
}

void close_main_queue() { main_queue().close(); }

} // namespace velto::gui::gtk
