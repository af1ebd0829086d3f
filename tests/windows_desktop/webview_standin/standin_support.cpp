#include "standin_support.hpp"

#include <atomic>
#include <fstream>
#include <mutex>

namespace velto::standin {
namespace {

constexpr UINT kRunLater = WM_APP + 1;

LRESULT CALLBACK later_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != kRunLater) return ::DefWindowProcW(window, message, wparam, lparam);
    auto* work = reinterpret_cast<std::function<void()>*>(lparam);
    (*work)();
    delete work;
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
    auto* heap = new std::function<void()>(std::move(work));
    if (!::PostMessageW(later_target(), kRunLater, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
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
