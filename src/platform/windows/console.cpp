#include "platform/console.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include <windows.h>

#include "core/error.hpp"
#include "core/panic.hpp"
#include "platform/termination.hpp"
#include "platform/text_console.hpp"
#include "platform/windows/termination_events.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

constexpr DWORD kInputMode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS; // no line editing, echo or Ctrl+C
constexpr DWORD kOutputModeBits =
    ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
constexpr UINT kUtf8 = 65001;
constexpr DWORD kMaxWaitMs = 60'000;
// WriteConsoleW takes a bounded buffer per call on older systems.
constexpr std::size_t kMaxWriteUnits = 8192;
constexpr DWORD kRecordsPerRead = 64;
// How long a close waits for the program to save and put the console back:
// within the five seconds the system grants a closing console's handler.
constexpr DWORD kCloseGraceMs = 4000;

// What enter_full_screen found, and what the guard puts back. Written only
// while the full screen is off; read by the control handler's thread, the
// exception filter and the panic hook.
struct Saved {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    bool output_is_console = false;
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT input_code_page = 0;
    UINT output_code_page = 0;
    CONSOLE_CURSOR_INFO cursor{};
    bool cursor_saved = false;
};

// Wine's console keeps escape sequences as text (platform/text_console.hpp).
bool console_keeps_sequences_as_text()
{
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// Puts the console's cursor back to the start of its row, without a move of
// the terminal's cursor while the console's cursor is hidden.
void restart_console_row(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info) noexcept
{
    ::SetConsoleCursorPosition(output, COORD{0, info.dwCursorPosition.Y});
}

std::atomic<bool> g_active{false};
Saved g_saved;
std::wstring g_restore; // the screen's restore bytes, prepared in UTF-16

std::atomic<bool> g_resized{false};
std::atomic<HANDLE> g_wake{nullptr};
// Ctrl+C presses the console turned into a control event rather than a key
// record: handed to the reader as the key the user pressed.
std::atomic<unsigned> g_pending_ctrl_c{0};
std::atomic<bool> g_closing{false};
// Set by leave_full_screen for a close waiting on it (manual reset).
std::atomic<HANDLE> g_left{nullptr};

void ensure_wake_event()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_wake.store(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        g_left.store(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    });
}

Error system_error(std::string_view step, DWORD code)
{
    return Error(system_error_text(static_cast<int>(code))).context(std::string(step));
}

HANDLE native(ConsoleHandle handle) { return reinterpret_cast<HANDLE>(handle.native()); }

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// All of `text` in as few writes as the console takes; false with the
// system's error left in place. Safe on the guard's paths: no allocation.
bool write_wide(HANDLE output, const wchar_t* text, std::size_t units) noexcept
{
    while (units > 0) {
        auto chunk = units < kMaxWriteUnits ? units : kMaxWriteUnits;
        // A character's two halves go out together.
        if (chunk < units && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF) --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(output, text, static_cast<DWORD>(chunk), &written, nullptr)) return false;
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        text += written;
        units -= written;
    }
    return true;
}

// `text` in the pieces a console that keeps escape sequences as text
// replays whole; false with the system's error left in place.
bool write_to_text_console(HANDLE output, const std::wstring& text)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (text.empty() || !::GetConsoleScreenBufferInfo(output, &info)) return false;
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.data()), text.size());
    std::wstring piece;
    for (const TextConsolePiece& p : text_console_pieces(units, static_cast<std::size_t>(info.dwCursorPosition.X),
                                                         static_cast<std::size_t>(info.dwSize.X))) {
        piece.clear();
        if (p.restart) {
            restart_console_row(output, info);
            piece.append(kTextConsoleRestore.begin(), kTextConsoleRestore.end());
        }
        piece.append(text, p.offset, p.length);
        piece.append(kTextConsoleSave.begin(), kTextConsoleSave.end());
        if (!write_wide(output, piece.data(), piece.size())) return false;
    }
    return true;
}

// The screen's restore bytes; false with the system's error left in place.
bool write_restore_bytes() noexcept
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // At the start of the console's row, so that no new line of its own cuts
    // them (they begin with ESC: the carriage return it sends first does no
    // harm).
    if (console_keeps_sequences_as_text() && ::GetConsoleScreenBufferInfo(g_saved.output, &info))
        restart_console_row(g_saved.output, info);
    return write_wide(g_saved.output, g_restore.data(), g_restore.size());
}

// The console as it was: the restore bytes while escape sequences still
// work, then the modes and code pages. Runs in the control handler's thread,
// the exception filter and the panic hook.
void restore_now() noexcept
{
    if (!g_active.exchange(false)) return;
    if (g_saved.output_is_console) {
        (void)write_restore_bytes();
        ::SetConsoleMode(g_saved.output, g_saved.output_mode);
        if (g_saved.cursor_saved) ::SetConsoleCursorInfo(g_saved.output, &g_saved.cursor);
    }
    ::SetConsoleMode(g_saved.input, g_saved.input_mode);
    ::SetConsoleCP(g_saved.input_code_page);
    ::SetConsoleOutputCP(g_saved.output_code_page);
}

// A console that raises Ctrl+C as an event even with processed input off:
// it is a key here, as on a terminal in raw mode.
bool take_ctrl_c() noexcept
{
    if (!g_active.load()) return false;
    g_pending_ctrl_c.fetch_add(1);
    wake_console_wait();
    return true;
}

// The terminal's step of the end's clean-up (platform/termination.hpp).
void restore_on_ending(Ending ending) noexcept
{
    // A closing console: the program quits as on "q", saving its settings,
    // while this thread holds the process up; what it has not put back by
    // then is put back here.
    if (ending == Ending::ConsoleGone && g_active.load()) {
        g_closing.store(true);
        wake_console_wait();
        if (const HANDLE left = g_left.load()) ::WaitForSingleObject(left, kCloseGraceMs);
    }
    restore_now();
}

void install_handlers()
{
    // Wine has no session to end, and the desktop process it starts for a
    // first window would outlive the program holding its standard handles.
    if (!console_keeps_sequences_as_text()) watch_session_end();
    set_interrupt_taker(take_ctrl_c);
    add_termination_cleanup(CleanupStep::RestoreTerminal, restore_on_ending);
    set_panic_hook(restore_now);
}

void remove_handlers()
{
    set_panic_hook(nullptr);
    remove_termination_cleanup(CleanupStep::RestoreTerminal, restore_on_ending);
    set_interrupt_taker(nullptr);
    g_pending_ctrl_c.store(0);
}

DWORD ceil_ms(std::chrono::steady_clock::duration d)
{
    if (d <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms > static_cast<long long>(kMaxWaitMs) ? kMaxWaitMs : static_cast<DWORD>(ms);
}

ConsoleKeyRecord from_native(const KEY_EVENT_RECORD& key)
{
    return ConsoleKeyRecord{.down = key.bKeyDown != FALSE,
                            .repeat = key.wRepeatCount,
                            .virtual_key = key.wVirtualKeyCode,
                            .unit = static_cast<char16_t>(key.uChar.UnicodeChar),
                            .modifiers = key.dwControlKeyState};
}

// Takes what the console's input holds without waiting: key records into
// `result`, a size change as the resize mark.
void read_records(HANDLE input, ConsoleWait& result)
{
    DWORD available = 0;
    if (!::GetNumberOfConsoleInputEvents(input, &available)) {
        const DWORD code = ::GetLastError();
        result.input_gone = code == ERROR_INVALID_HANDLE;
        result.failure = system_error("reading console input", code);
        return;
    }
    while (available > 0) {
        INPUT_RECORD records[kRecordsPerRead];
        DWORD got = 0;
        if (!::ReadConsoleInputW(input, records, kRecordsPerRead, &got)) {
            const DWORD code = ::GetLastError();
            result.input_gone = code == ERROR_INVALID_HANDLE;
            result.failure = system_error("reading console input", code);
            return;
        }
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType == KEY_EVENT) {
                result.keys.push_back(from_native(records[i].Event.KeyEvent));
            } else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
                g_resized.store(true);
            }
        }
        available = got < available ? available - got : 0;
    }
}

} // namespace

ConsoleHandle console_input()
{
    return ConsoleHandle(reinterpret_cast<ConsoleHandle::Native>(::GetStdHandle(STD_INPUT_HANDLE)));
}

ConsoleHandle console_output()
{
    return ConsoleHandle(reinterpret_cast<ConsoleHandle::Native>(::GetStdHandle(STD_OUTPUT_HANDLE)));
}

Status enter_full_screen(ConsoleScreen screen)
{
    constexpr std::string_view kRawOn = "switching raw mode on";
    if (g_active.load()) return Error("a terminal session is already active").context(std::string(kRawOn));
    Saved saved;
    saved.input = native(console_input());
    saved.output = native(console_output());
    if (!::GetConsoleMode(saved.input, &saved.input_mode))
        return Error("standard input is not a console").context(std::string(kRawOn));
    saved.output_is_console = ::GetConsoleMode(saved.output, &saved.output_mode) != 0;
    saved.cursor_saved = saved.output_is_console && ::GetConsoleCursorInfo(saved.output, &saved.cursor) != 0;
    saved.input_code_page = ::GetConsoleCP();
    saved.output_code_page = ::GetConsoleOutputCP();
    ensure_wake_event();
    ::ResetEvent(g_left.load());

    g_saved = saved;
    g_restore = win::to_wide(screen.restore);
    g_pending_ctrl_c.store(0);
    install_handlers();
    // Active before the switch, so a close right after it puts it back.
    g_active.store(true);
    DWORD failed = 0;
    if (!::SetConsoleMode(saved.input, kInputMode)) failed = ::GetLastError();
    const bool output_refused =
        failed == 0 && saved.output_is_console && !::SetConsoleMode(saved.output, saved.output_mode | kOutputModeBits);
    if (output_refused) failed = ::GetLastError();
    if (failed != 0) {
        // The output was left as it was: no restore bytes, which such a
        // console would print as text.
        if (output_refused) g_saved.output_is_console = false;
        restore_now();
        remove_handlers();
        // The system's own words ("The parameter is incorrect") say nothing
        // of what to do.
        if (output_refused) return Error(std::string(kConsoleWithoutSequences));
        return system_error(kRawOn, failed);
    }
    ::SetConsoleCP(kUtf8);
    ::SetConsoleOutputCP(kUtf8);
    // Besides the escape sequence in `enter`, which not every console acts on.
    if (saved.cursor_saved) {
        CONSOLE_CURSOR_INFO hidden = saved.cursor;
        hidden.bVisible = FALSE;
        ::SetConsoleCursorInfo(saved.output, &hidden);
    }
    if (auto written = write_console(console_output(), screen.enter); !written) {
        (void)leave_full_screen();
        return std::move(written).error().context("entering the alternate screen");
    }
    return {};
}

Status leave_full_screen()
{
    Status result;
    if (g_active.exchange(false)) {
        if (g_saved.output_is_console) {
            if (!write_restore_bytes()) result = system_error("leaving the alternate screen", ::GetLastError());
            if (!::SetConsoleMode(g_saved.output, g_saved.output_mode) && result)
                result = system_error("switching raw mode off", ::GetLastError());
            if (g_saved.cursor_saved) ::SetConsoleCursorInfo(g_saved.output, &g_saved.cursor);
        }
        if (!::SetConsoleMode(g_saved.input, g_saved.input_mode) && result)
            result = system_error("switching raw mode off", ::GetLastError());
        ::SetConsoleCP(g_saved.input_code_page);
        ::SetConsoleOutputCP(g_saved.output_code_page);
    }
    // Before the handler goes: a close may be waiting in it for this.
    if (const HANDLE left = g_left.load()) ::SetEvent(left);
    remove_handlers();
    return result;
}

Status write_console(ConsoleHandle output, std::string_view bytes)
{
    const HANDLE handle = native(output);
    if (bytes.empty()) return {};
    if (is_console(handle)) {
        // UTF-16 to the console itself: the C library's streams would read
        // the bytes in the ANSI code page.
        const std::wstring text = win::to_wide(bytes);
        const bool written = console_keeps_sequences_as_text()
                                 ? write_to_text_console(handle, text)
                                 : !text.empty() && write_wide(handle, text.data(), text.size());
        if (written) return {};
        return system_error("writing to the terminal", ::GetLastError());
    }
    // Redirected to a file or a pipe: the bytes as they are.
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(bytes.size() < (1U << 30) ? bytes.size() : (1U << 30));
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return system_error("writing to the terminal", ::GetLastError());
        if (written == 0) return Error("nothing written").context("writing to the terminal");
        bytes.remove_prefix(written);
    }
    return {};
}

ConsoleColour console_colour()
{
    const HANDLE output = native(console_output());
    DWORD mode = 0;
    if (output == nullptr || output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode))
        return ConsoleColour::TrueColour;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return ConsoleColour::TrueColour;
    if (!::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return ConsoleColour::NoSequences;
    ::SetConsoleMode(output, mode);
    return ConsoleColour::TrueColour;
}

Result<ConsoleSize> console_size()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(native(console_output()), &info))
        return system_error("reading the terminal size", ::GetLastError());
    // The window onto the buffer, not the buffer with its scroll-back.
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return ConsoleSize{static_cast<std::uint16_t>(cols > 0 ? cols : 0),
                       static_cast<std::uint16_t>(rows > 0 ? rows : 0)};
}

ConsoleWait wait_console_input(ConsoleHandle input, std::span<char> buffer, std::chrono::steady_clock::duration timeout)
{
    (void)buffer; // the console gives key records, not bytes
    ensure_wake_event();
    const HANDLE wake = g_wake.load();
    const HANDLE handle = native(input);
    const bool watched = input != ConsoleHandle();

    ConsoleWait result;
    if (watched && !is_console(handle)) {
        result.input_gone = true;
        result.failure = Error("standard input is not a console").context("reading console input");
        return result;
    }
    HANDLE handles[2];
    DWORD count = 0;
    if (wake != nullptr) handles[count++] = wake;
    const DWORD input_at = count;
    if (watched) handles[count++] = handle;
    DWORD ready = WAIT_TIMEOUT;
    if (count > 0) {
        ready = ::WaitForMultipleObjects(count, handles, FALSE, ceil_ms(timeout));
    } else {
        ::Sleep(ceil_ms(timeout));
    }
    if (ready == WAIT_FAILED) {
        result.failure = system_error("waiting for terminal input", ::GetLastError());
        return result;
    }
    if (wake != nullptr && ready == WAIT_OBJECT_0) result.woken = true;
    for (unsigned presses = g_pending_ctrl_c.exchange(0); presses > 0; --presses)
        result.keys.push_back({.virtual_key = 'C', .unit = 0x03, .modifiers = ConsoleKeyRecord::kLeftCtrl});
    // Woken, the input may have come meanwhile as well.
    const bool input_ready = ready == WAIT_OBJECT_0 + input_at ||
                             (result.woken && watched && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0);
    if (watched && input_ready) read_records(handle, result);
    return result;
}

void wake_console_wait() noexcept
{
    const HANDLE wake = g_wake.load();
    if (wake != nullptr) ::SetEvent(wake);
}

bool take_console_resize() { return g_resized.exchange(false); }

bool console_closing() { return g_closing.load(); }

void quit_on_end_requests() {}

// The close's handler ends the program once it has quit.
void end_as_requested() {}

} // namespace velto::platform
