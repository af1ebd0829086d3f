#include "platform/termination.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>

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
    return g_previous_filter != nullptr ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int number)
{
    run_termination_cleanups(Ending::Crash);
    std::signal(number, g_previous_abort);
    std::raise(number);
}

} // namespace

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

} // namespace native
} // namespace velto::platform
