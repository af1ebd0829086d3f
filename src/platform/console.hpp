#pragma once
// The console the terminal program runs in: its input and output, raw input
// with the full screen and the guard that puts both back, writes, the size,
// and the wait for input.
//
// While the full screen is on, the guard (the first step of the end's
// clean-up, platform/termination.hpp) puts the console back on every way
// out:
//   - leave_full_screen() (a normal quit, or an error that unwinds out of
//     main);
//   - a request to end the program from outside (SIGTERM, SIGHUP, SIGINT and
//     SIGQUIT): restored, then the program ends as it would have; after
//     quit_on_end_requests(), SIGTERM and SIGHUP make the program quit as on
//     "q" instead, which leaves the full screen itself;
//   - a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT from abort()):
//     restored, then the previous handler or the default action runs;
//   - velto::panic: restored through the panic hook before the message is
//     written.
// On those paths it only switches the input's mode back and writes bytes
// prepared in advance.
//
// A resize of the console is marked and wakes the wait; so is the return
// from a stop, which also switches raw input and the full screen on again
// when the program is in the foreground. A stop asked for from outside
// (SIGTSTP) puts the console back first, as a quit does.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace velto::platform {

// One of the console's streams: a descriptor on Linux, a handle's value on
// Windows. It does not own the stream. The default one names no stream.
class ConsoleHandle {
public:
    using Native = std::intptr_t;

    constexpr ConsoleHandle() = default;
    constexpr explicit ConsoleHandle(Native native) : native_(native) {}

    constexpr Native native() const { return native_; }
    bool operator==(const ConsoleHandle&) const = default;

private:
    Native native_ = -1;
};

// The program's standard input and output.
ConsoleHandle console_input();
ConsoleHandle console_output();

// The terminal layer's bytes that switch the screen over and back. They must
// stay valid while the full screen is on: the guard writes `restore` from
// signal handlers.
struct ConsoleScreen {
    std::string_view enter;   // once raw input is on, and again back from a stop
    std::string_view restore; // on every way out
};

// What the console's output makes of colour escape sequences.
enum class ConsoleColour : std::uint8_t {
    // A terminal, which says what it shows in the environment (COLORTERM):
    // Linux.
    TerminalSays,
    // A console whose virtual-terminal output can be switched on, or output
    // that is no console: 24-bit colour (Windows).
    TrueColour,
    // A console that cannot act on escape sequences at all (Windows before
    // 10): it cannot show the full screen.
    NoSequences,
};

// Asks the console without changing it (Windows tries the switch and puts
// the mode back).
ConsoleColour console_colour();

// Why the full screen cannot start on a NoSequences console, and what to use
// instead.
inline constexpr std::string_view kConsoleWithoutSequences =
    "this console cannot show Velto: it does not act on escape sequences (its virtual-terminal output cannot be "
    "switched on). Run velto-tui in Windows Terminal, or in the console of Windows 10 or later";

// Raw input on the console's input, then `screen.enter` on its output, with
// the guard in place. Fails when the input is not a terminal, when the
// output is a console that cannot act on escape sequences, or when the
// full screen is on already.
Status enter_full_screen(ConsoleScreen screen);

// Raw input off, `restore` written, the guard removed. Reports the first
// step that failed (the later steps are still tried). For each successful
// enter_full_screen, once.
Status leave_full_screen();

// Writes all of `bytes` with as few writes as the stream allows: one, unless
// it takes only part or a signal interrupts it.
Status write_console(ConsoleHandle output, std::string_view bytes);

struct ConsoleSize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// The size in cells of the console behind the standard output (or, failing
// that, the standard input).
Result<ConsoleSize> console_size();

// One key going down or up, as a console that reports keys rather than bytes
// (Windows) gives it: the key's virtual-key code, the UTF-16 unit it types
// (0 for none; a character beyond the BMP comes as two records, one per
// surrogate) and the modifier and lock keys held.
struct ConsoleKeyRecord {
    // Bits of `modifiers`.
    static constexpr std::uint32_t kRightAlt = 0x0001;
    static constexpr std::uint32_t kLeftAlt = 0x0002;
    static constexpr std::uint32_t kRightCtrl = 0x0004;
    static constexpr std::uint32_t kLeftCtrl = 0x0008;
    static constexpr std::uint32_t kShift = 0x0010;

    bool down = true;
    std::uint16_t repeat = 1;
    std::uint16_t virtual_key = 0;
    char16_t unit = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const ConsoleKeyRecord&) const = default;
};

// What one wait brought: input (bytes read into the caller's buffer, or key
// records), a wake-up, both, or neither (the time passed, or a signal cut the
// wait short).
struct ConsoleWait {
    std::size_t bytes = 0;
    std::vector<ConsoleKeyRecord> keys; // on a console that reports key records
    bool woken = false;
    // The input has ended, or cannot be read any more: wait without it from
    // now on. `failure` says why.
    bool input_gone = false;
    Status failure;
};

// Waits up to `timeout` for input on `input` (none: for a wake-up alone),
// then reads what there is.
ConsoleWait wait_console_input(ConsoleHandle input, std::span<char> buffer,
                               std::chrono::steady_clock::duration timeout);

// Ends a wait under way, or the next one, once a wait or the full screen
// has begun. Safe in a signal handler.
void wake_console_wait() noexcept;

// Whether the console was resized (or continued from a stop) since the last
// call.
bool take_console_resize();

// Whether the console is going away under the full screen. The program is
// to quit as on "q" then, saving what the user chose, within the time it is
// given. Once true, it stays true; the wait is woken for it.
//   - Windows: its window was closed, the user logs off or the system shuts
//     down. The close waits for leave_full_screen a few seconds (and puts
//     the console back itself when that does not come in time).
//   - Linux: only after quit_on_end_requests(): a SIGTERM or SIGHUP (a logout,
//     a closed terminal), or the terminal hung up under the program.
bool console_closing();

// Linux: from now until the full screen is left, SIGTERM and SIGHUP do not
// end the program at once; they make console_closing() true, as a terminal
// that hangs up does. Their repeats meanwhile (a closing terminal and the
// shell may each send one, a logout sends both) are taken as the same
// request; SIGINT and SIGQUIT still end the program at once. A signal the
// program was started to ignore stays ignored. Call it while the full screen
// is on. Windows: nothing to do, a closing console always is one.
void quit_on_end_requests();

// Once the program has quit for a closing console and put it back: ends it
// as the request to end would have (Linux: by that signal). Returns when no
// signal asked for the end.
void end_as_requested();

} // namespace velto::platform
