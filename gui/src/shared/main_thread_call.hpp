#pragma once
// A call carried out on the main (event-loop) thread for a caller on any
// thread, which waits for its result. The wait never outlasts the loop: work
// that the main thread's queue drops unrun (its loop has ended) lets the
// caller go at once with the `dropped` error, so a thread that waits on the
// window while the program ends is never stuck.

#include <functional>
#include <thread>

#include "core/error.hpp"

namespace velto::gui {

struct MainThread {
    std::thread::id id; // the thread that runs the event loop
    // Queues work for that thread, from any thread. Work it will never run
    // must be destroyed, then or when the queue closes.
    std::function<void(std::function<void()>)> post;
};

// `work` runs on the main thread: at once when the caller is on it.
Status call_on_main(const MainThread& main, std::function<Status()> work, const Error& dropped);

} // namespace velto::gui
