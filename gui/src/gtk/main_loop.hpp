#pragma once
// Hands work to the main (event-loop) thread, which owns every GTK object.

#include <glib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace velto::gui::gtk {

// Work queued on a main context as idle sources, from any thread; work posted
// from one thread runs in the order it was posted, never on the caller's own
// stack. Work for later is queued as a timeout source. A context keeps a
// source it never dispatches for ever, so a queue that is closed destroys
// what it holds unrun, and everything posted later.
class IdleQueue {
public:
    explicit IdleQueue(GMainContext* context) : context_(context) {}
    IdleQueue(const IdleQueue&) = delete;
    IdleQueue& operator=(const IdleQueue&) = delete;

    void post(std::function<void()> work);
    // Runs once `delay` has passed.
    void post_after(std::chrono::milliseconds delay, std::function<void()> work);
    // On the context's thread, once its loop has ended.
    void close();

private:
    struct Posted;
    void attach(GSource* source, std::function<void()> work);
    GMainContext* context_;
    std::mutex lock_;
    std::unordered_set<GSource*> pending_;
    bool closed_ = false;
};

// The main thread's queue (the default context).
void post_to_main(std::function<void()> work);
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work);

// The event loop has ended (main thread): what is queued for it is destroyed
// unrun, and so is everything posted later, so no thread waits for it for ever.
void close_main_queue();

} // namespace velto::gui::gtk
