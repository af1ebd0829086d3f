#include "platform/termination.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/native/termination.hpp"
#include "platform/windows/termination_events.hpp"

namespace velto::platform {
namespace {

std::atomic<bool (*)() noexcept> g_interrupt_taker{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
using SignalHandler = void (*)(int);
SignalHandler g_previous_abort = SIG_DFL;

BOOL WINAPI on_console_event(DWORD event)
{
    Ending ending = Ending::Request;
    switch (event) {
    case CTRL_C_EVENT: ending = Ending::Interrupt; break;
    case CTRL_BREAK_EVENT: ending = Ending::Request; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: ending = Ending::ConsoleGone; break;
    default: return FALSE;
    }
    if (ending == Ending::Interrupt) {
        if (const auto taker = g_interrupt_taker.load(); taker != nullptr && taker()) return TRUE;
    }
    run_termination_cleanups(ending);
    return FALSE; // the next handler, or the system's, ends the program
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info)
{
    run_termination_cleanups(Ending::Crash);
    // The exception's code in hexadecimal, by hand: nothing that allocates
    // or locks runs here.
    char cause[] = "exception 0x00000000";
    const DWORD code = info != nullptr && info->ExceptionRecord != nullptr ? info->ExceptionRecord->ExceptionCode : 0;
    for (std::size_t digit = 0; digit < 8; ++digit)
        cause[sizeof cause - 2 - digit] = "0123456789ABCDEF"[(code >> (4 * digit)) & 0xFu];
    report_crash(cause);
    return g_previous_filter != nullptr ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int number)
{
    run_termination_cleanups(Ending::Crash);
    report_crash("SIGABRT");
    std::signal(number, g_previous_abort);
    std::raise(number);
}

} // namespace

// The window that hears of the session's end; never shown. Not a
// message-only window: those are not asked.
void watch_session_end()
{
    static std::once_flag started;
    std::call_once(started, [] {
        try {
            std::thread([] {
                const HINSTANCE instance = ::GetModuleHandleW(nullptr);
                WNDCLASSW window_class{};
                window_class.lpfnWndProc = session_end_window_procedure;
                window_class.hInstance = instance;
                window_class.lpszClassName = L"velto-session-end";
                if (::RegisterClassW(&window_class) == 0) return;
                // Without a desktop to make it on there is no session to hear of.
                if (::CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                      instance, nullptr) == nullptr)
                    return;
                MSG message;
                while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
            }).detach();
        } catch (const std::system_error&) {
            // No thread: the console's own events still come where they can.
        }
    });
}

LRESULT CALLBACK session_end_window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param)
{
    switch (message) {
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
        // The program is ended once this returns: the clean-ups run first,
        // the terminal's waiting a moment for the program to quit as on "q".
        if (w_param != FALSE) run_termination_cleanups(Ending::ConsoleGone);
        return 0;
    default: return ::DefWindowProcW(window, message, w_param, l_param);
    }
}

void set_interrupt_taker(bool (*taker)() noexcept) noexcept { g_interrupt_taker.store(taker); }

namespace native {

void install_termination_handlers()
{
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    g_previous_filter = ::SetUnhandledExceptionFilter(on_unhandled_exception);
    const SignalHandler previous = std::signal(SIGABRT, on_abort);
    g_previous_abort = previous == SIG_ERR ? SIG_DFL : previous;
}

std::uint64_t current_thread_tag() noexcept { return ::GetCurrentThreadId(); }

void pause_briefly() noexcept { ::Sleep(5); }

void write_to_standard_error(std::string_view text) noexcept
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    while (!text.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        if (!::WriteFile(error, text.data(), size, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

} // namespace native
} // namespace velto::platform
