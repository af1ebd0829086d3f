#pragma once
// Work for the window's thread, queued from any thread: the only way other
// threads (snapshots, tray updates, command answers) reach the window. A post
// never waits on the window's thread, so a thread that is ending can always
// post; work queued after the queue was closed is dropped.

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace velto::gui::win32 {

class MainQueue {
public:
    // On the window's thread, which runs the work from its message loop.
    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // From any thread; work from one thread runs in the order it was posted,
    // never on the caller's own stack. Work that runs a message loop of its
    // own (a dialog) does not hold up what was posted after it: that runs
    // from the loop, in order.
    void post(std::function<void()> work);
    // Runs `work` once `delay` has passed (window's thread).
    void post_after(std::chrono::milliseconds delay, std::function<void()> work);
    // Drops what is queued and everything posted later (window's thread).
    void close();

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_queued();
    void run_timer(UINT_PTR id);

    HWND window_ = nullptr;
    std::mutex lock_;
    std::deque<std::function<void()>> queued_;
    bool wake_pending_ = false;
    bool closed_ = false;
    std::map<UINT_PTR, std::function<void()>> timers_; // window's thread only
    UINT_PTR last_timer_ = 0;
};

} // namespace velto::gui::win32
