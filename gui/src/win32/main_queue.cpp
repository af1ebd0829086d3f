#include "win32/main_queue.hpp"

#include <algorithm>
#include <utility>

#include "win32/as_pointer.hpp"

namespace velto::gui::win32 {
namespace {

constexpr const wchar_t* kClassName = L"VeltoMainQueue";
constexpr UINT kWake = WM_APP + 1;

} // namespace

MainQueue::MainQueue()
{
    WNDCLASSW type{};
    type.lpfnWndProc = window_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kClassName;
    ::RegisterClassW(&type); // fails harmlessly when a queue made it before
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, this);
}

MainQueue::~MainQueue()
{
    close();
    if (window_ != nullptr) ::DestroyWindow(window_);
}

void MainQueue::post(std::function<void()> work)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (closed_ || window_ == nullptr) return;
        queued_.push_back(std::move(work));
        wake = !wake_pending_;
        wake_pending_ = true;
    }
    // One wake-up for a batch: the queue holds the work, the message only
    // says there is some, so a full message queue loses nothing it cannot
    // recover at the next wake-up.
    if (wake && !::PostMessageW(window_, kWake, 0, 0)) {
        std::lock_guard<std::mutex> hold(lock_);
        wake_pending_ = false;
    }
}

void MainQueue::post_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (closed_ || window_ == nullptr) return;
    }
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const UINT_PTR id = ++last_timer_;
    if (::SetTimer(window_, id, static_cast<UINT>(ms), nullptr) == 0) {
        // Without a timer it runs early rather than never.
        post(std::move(work));
        return;
    }
    timers_.emplace(id, std::move(work));
}

void MainQueue::close()
{
    std::deque<std::function<void()>> dropped;
    std::map<UINT_PTR, std::function<void()>> dropped_timers;
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        dropped.swap(queued_);
    }
    for (const auto& timer : timers_) ::KillTimer(window_, timer.first);
    dropped_timers.swap(timers_);
}

void MainQueue::run_timer(UINT_PTR id)
{
    ::KillTimer(window_, id);
    const auto timer = timers_.find(id);
    if (timer == timers_.end()) return;
    const std::function<void()> work = std::move(timer->second);
    timers_.erase(timer);
    work();
}

void MainQueue::run_queued()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        wake_pending_ = false;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (closed_ || queued_.empty()) return;
            work = std::move(queued_.front());
            queued_.pop_front();
            // Work that runs a message loop of its own (a dialog, a message
            // box) lets the rest run from that loop, in order, after it:
            // a wake-up waits for it there.
            if (!queued_.empty() && !wake_pending_) wake_pending_ = ::PostMessageW(window_, kWake, 0, 0) != FALSE;
        }
        work();
    }
}

LRESULT CALLBACK MainQueue::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = as_pointer<const CREATESTRUCTW>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* queue = as_pointer<MainQueue>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kWake && queue != nullptr) {
        queue->run_queued();
        return 0;
    }
    if (message == WM_TIMER && queue != nullptr) {
        queue->run_timer(wparam);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace velto::gui::win32
