#include "standin_support.hpp"

#include <atomic>
#include <deque>
#include <string>
#include <vector>
#include <fstream>
#include <mutex>

namespace velto::standin {
namespace {

constexpr UINT kRunLater = WM_APP + 1;

// The runtime's callbacks run one at a time: while one of the program's
// handlers is on the stack, none of the stand-in's work runs (a message loop
// the program runs inside a handler finds it held, and that is recorded).
struct Pending {
    std::deque<std::function<void()>> work;
    std::vector<std::string> handlers; // on the stack, innermost last
    bool wake_posted = false;
};

Pending& pending()
{
    static Pending state;
    return state;
}

HWND later_target();

void wake()
{
    Pending& state = pending();
    if (state.wake_posted || state.work.empty()) return;
    state.wake_posted = ::PostMessageW(later_target(), kRunLater, 0, 0) != FALSE;
}

LRESULT CALLBACK later_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != kRunLater) return ::DefWindowProcW(window, message, wparam, lparam);
    Pending& state = pending();
    state.wake_posted = false;
    if (!state.handlers.empty()) {
        // Held until the handler returns, as the runtime holds its events.
        record("reentered", state.handlers.back());
        return 0;
    }
    // One piece at a time, so that work a handler adds comes after what
    // was already waiting.
    if (state.work.empty()) return 0;
    auto work = std::move(state.work.front());
    state.work.pop_front();
    wake();
    work();
    return 0;
}

// The stand-in's own module, pinned: work it posted may still arrive after
// the program let go of the loader, and a test loads one copy per folder.
HMODULE own_module()
{
    static const HMODULE module = [] {
        HMODULE self = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCWSTR>(&later_window), &self);
        return self;
    }();
    return module;
}

HWND later_target()
{
    static HWND target = [] {
        WNDCLASSW type{};
        type.lpfnWndProc = later_window;
        type.hInstance = own_module();
        type.lpszClassName = L"VeltoWebViewStandin";
        ::RegisterClassW(&type);
        return ::CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance,
                                 nullptr);
    }();
    return target;
}

} // namespace

void later(std::function<void()> work)
{
    pending().work.push_back(std::move(work));
    wake();
}

HandlerCall::HandlerCall(std::string name)
{
    // Work of its own, which a message loop run inside the handler finds.
    later([] {});
    pending().handlers.push_back(std::move(name));
}

HandlerCall::~HandlerCall()
{
    Pending& state = pending();
    state.handlers.pop_back();
    if (state.handlers.empty()) wake();
}

std::string running_handler()
{
    const Pending& state = pending();
    return state.handlers.empty() ? std::string() : state.handlers.back();
}

const std::filesystem::path& own_folder()
{
    static const std::filesystem::path folder = [] {
        wchar_t path[MAX_PATH * 4] = {};
        ::GetModuleFileNameW(own_module(), path, static_cast<DWORD>(std::size(path)));
        return std::filesystem::path(path).parent_path();
    }();
    return folder;
}

namespace {

std::atomic<DWORD> window_thread{0};

} // namespace

void set_window_thread(DWORD thread) { window_thread = thread; }

void record(std::string_view kind, std::string_view text)
{
    const DWORD owner = window_thread;
    if (owner != 0 && owner != ::GetCurrentThreadId()) record("off-thread", kind);
    static std::mutex lock;
    std::string line(kind);
    if (!text.empty()) line += '\t';
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    line += '\n';
    std::lock_guard<std::mutex> hold(lock);
    std::ofstream out(own_folder() / "standin-log.txt", std::ios::app | std::ios::binary);
    out << line;
}

std::string utf8(std::wstring_view text)
{
    if (text.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text)
{
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

LPWSTR task_text(std::wstring_view text)
{
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    return copy;
}

} // namespace velto::standin
