#pragma once
// The one place where clean-up is registered for the program's end by a
// signal or a crash: the terminal put back, the plugin groups ended, the
// tray's picture folder removed, a half-made step undone. Each clean-up is
// registered under its step and the steps run in this order, however the
// program was set up; then the program ends as it would have without them.
//
// The handlers are installed with the first registration and stay:
//   - Linux: SIGINT, SIGTERM, SIGHUP, SIGQUIT, and the crashes SIGSEGV,
//     SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP. After the clean-ups the
//     disposition found in place is put back and the signal raised again (a
//     fault raised by the processor comes back by itself when the handler
//     returns). A signal the program was started to ignore stays ignored.
//   - Windows: a console control handler (Ctrl+C, Ctrl+Break, the console
//     closed, logoff, shutdown), then the next handler or the system's ends
//     the program; a hidden window for the session's end (logoff and
//     shutdown, which the console does not report to a program that has
//     loaded the window library); the unhandled-exception filter and SIGABRT
//     for crashes, then the previous filter or handler.
// The clean-ups of one end run once, on the thread that the end reached
// first: a crash inside one of them goes straight to the end, and another
// thread's end waits for theirs.

#include <cstdint>
#include <string_view>

namespace velto::platform {

// What ends the program.
enum class Ending : std::uint8_t {
    Interrupt,   // SIGINT; Ctrl+C
    Request,     // SIGTERM, SIGHUP, SIGQUIT; Ctrl+Break
    ConsoleGone, // the console window closed, the user logs off, the system shuts down (Windows)
    Crash,       // SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP; an unhandled exception
};

// The steps, in the order they run.
enum class CleanupStep : std::uint8_t {
    RestoreTerminal,
    EndChildGroups,
    RemoveTrayFolder,
    UndoStep,
};

// Runs in a signal handler (Linux: async-signal-safe calls only, no
// allocation) or on a console handler's thread (Windows).
using TerminationCleanup = void (*)(Ending ending) noexcept;

// Registers `cleanup` under `step` until it is removed; a clean-up
// registered twice runs once. False when the step's slots (four) are full.
bool add_termination_cleanup(CleanupStep step, TerminationCleanup cleanup);
void remove_termination_cleanup(CleanupStep step, TerminationCleanup cleanup) noexcept;

// Runs the registered clean-ups, step by step; what the handlers call.
void run_termination_cleanups(Ending ending) noexcept;

// What the handlers write to standard error (where the program's log goes)
// after a crash's clean-ups, so the cause outlives the program:
// "velto: fatal: ended by a crash: <cause>", the cause being the signal's
// name or the exception's code.
void report_crash(std::string_view cause) noexcept;

} // namespace velto::platform
