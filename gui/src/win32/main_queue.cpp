#include "win32/main_queue.hpp"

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

void MainQueue::close()
{
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    dropped.swap(queued_);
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
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace velto::gui::win32
