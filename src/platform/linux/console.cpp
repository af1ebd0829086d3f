#include "platform/console.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "core/panic.hpp"
#include "platform/termination.hpp"

namespace velto::platform {
namespace {

// Shared with signal handlers: written only while the full screen is off.
std::atomic<bool> g_active{false};
ConsoleScreen g_screen;
termios g_original{};
termios g_raw{};
struct sigaction g_previous_winch;
struct sigaction g_previous_cont;
struct sigaction g_previous_stop;
bool g_stop_handled = false;

std::atomic<bool> g_resized{false};
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

// quit_on_end_requests(): the requests to end become the console's closing
// while the full screen is on. The first such signal is kept, to end by it.
std::atomic<bool> g_quits_on_requests{false};
std::atomic<bool> g_closing{false};
std::atomic<int> g_closing_signal{0};
struct sigaction g_previous_term;
struct sigaction g_previous_hup;
bool g_term_handled = false;
bool g_hup_handled = false;

void ensure_wake_pipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_wake_read.store(fds[0]);
            g_wake_write.store(fds[1]);
        }
    });
}

// Async-signal-safe.
void write_prepared(std::string_view bytes) noexcept
{
    for (int tries = 0; !bytes.empty() && tries < 16; ++tries) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            break;
    }
}

// Runs in signal handlers and in the panic hook.
void restore_now() noexcept
{
    if (!g_active.exchange(false)) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_original);
    write_prepared(g_screen.restore);
}

// The terminal's step of the end's clean-up (platform/termination.hpp).
void restore_on_ending(Ending) noexcept { restore_now(); }

void mark_resize() noexcept
{
    g_resized.store(true);
    wake_console_wait();
}

// The program is to quit as on "q": the wait is woken for it.
void mark_closing() noexcept
{
    g_closing.store(true);
    wake_console_wait();
}

// A terminal that hung up under the program (its input at an end, its
// output refusing with EIO) is a closing one, whether or not its SIGHUP has
// come yet.
void mark_hang_up() noexcept
{
    if (g_quits_on_requests.load()) mark_closing();
}

void on_end_request(int number)
{
    const int saved_errno = errno;
    int none = 0;
    g_closing_signal.compare_exchange_strong(none, number);
    mark_closing();
    errno = saved_errno;
}

// False when the program was started with the signal ignored (SIGHUP under
// nohup): it stays ignored.
bool take_end_request(int number, struct sigaction& previous)
{
    if (::sigaction(number, nullptr, &previous) != 0) return false;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return false;
    struct sigaction request {};
    sigemptyset(&request.sa_mask);
    request.sa_flags = SA_RESTART;
    request.sa_handler = on_end_request;
    return ::sigaction(number, &request, nullptr) == 0;
}

void on_resize(int)
{
    const int saved_errno = errno;
    mark_resize();
    errno = saved_errno;
}

// Back from a stop (SIGSTOP or SIGTSTP, then the shell's fg): the shell had
// the terminal meanwhile, in its own mode, and wrote over the screen. Raw
// mode and the alternate screen again, and a resize for the event reader,
// on which the whole screen is drawn again. Still in the background (bg),
// the terminal stays the shell's: a mode change from there would stop the
// program again.
void on_continue(int)
{
    const int saved_errno = errno;
    if (g_active.load() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw);
        write_prepared(g_screen.enter);
    }
    mark_resize();
    errno = saved_errno;
}

// A stop requested from outside (kill -TSTP: in raw mode the terminal
// sends none for Ctrl+Z): the terminal goes back to the shell as on a
// quit, then the program stops as the signal's default would stop it. Back
// from the stop, on_continue puts the full screen on again.
void on_stop_request(int number)
{
    const int saved_errno = errno;
    // In the background (bg) the terminal is the shell's already.
    if (g_active.load() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_original);
        write_prepared(g_screen.restore);
    }
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(number, &stop, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigset_t before;
    ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
    ::raise(number); // stops here, until the shell's fg or bg
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(number, &ours, nullptr);
    errno = saved_errno;
}

void install_handlers()
{
    add_termination_cleanup(CleanupStep::RestoreTerminal, restore_on_ending);
    struct sigaction winch {};
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    winch.sa_handler = on_resize;
    ::sigaction(SIGWINCH, &winch, &g_previous_winch);
    struct sigaction cont = winch;
    cont.sa_handler = on_continue;
    ::sigaction(SIGCONT, &cont, &g_previous_cont);
    // A program started with stops ignored (no job control) is not stopped.
    g_stop_handled = ::sigaction(SIGTSTP, nullptr, &g_previous_stop) == 0 &&
                     ((g_previous_stop.sa_flags & SA_SIGINFO) || g_previous_stop.sa_handler != SIG_IGN);
    if (g_stop_handled) {
        struct sigaction stop = winch;
        stop.sa_handler = on_stop_request;
        ::sigaction(SIGTSTP, &stop, nullptr);
    }
}

void remove_handlers()
{
    g_quits_on_requests.store(false);
    if (g_term_handled) ::sigaction(SIGTERM, &g_previous_term, nullptr);
    if (g_hup_handled) ::sigaction(SIGHUP, &g_previous_hup, nullptr);
    g_term_handled = g_hup_handled = false;
    remove_termination_cleanup(CleanupStep::RestoreTerminal, restore_on_ending);
    ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
    ::sigaction(SIGCONT, &g_previous_cont, nullptr);
    if (g_stop_handled) ::sigaction(SIGTSTP, &g_previous_stop, nullptr);
}

Error system_error(std::string_view step, int errnum)
{
    return Error(system_error_text(errnum)).context(std::string(step));
}

int descriptor(ConsoleHandle handle) { return static_cast<int>(handle.native()); }

int ceil_ms(std::chrono::steady_clock::duration d)
{
    if (d <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

void drain(int fd)
{
    char sink[64];
    while (::read(fd, sink, sizeof sink) > 0) {}
}

} // namespace

ConsoleHandle console_input() { return ConsoleHandle(STDIN_FILENO); }

ConsoleHandle console_output() { return ConsoleHandle(STDOUT_FILENO); }

Status enter_full_screen(ConsoleScreen screen)
{
    constexpr std::string_view kRawOn = "switching raw mode on";
    if (g_active.load()) return Error("a terminal session is already active").context(std::string(kRawOn));
    if (!::isatty(STDIN_FILENO)) return Error("standard input is not a terminal").context(std::string(kRawOn));
    termios original{};
    if (::tcgetattr(STDIN_FILENO, &original) != 0) return system_error(kRawOn, errno);
    ensure_wake_pipe();

    g_screen = screen;
    g_original = original;
    termios raw = original;
    ::cfmakeraw(&raw);
    g_raw = raw;
    install_handlers();
    set_panic_hook(restore_now);
    // Active before the switch, so a signal right after it puts it back.
    g_active.store(true);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        const int errnum = errno;
        g_active.store(false);
        remove_handlers();
        set_panic_hook(nullptr);
        return system_error(kRawOn, errnum);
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
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_original) != 0)
            result = system_error("switching raw mode off", errno);
        if (auto written = write_console(console_output(), g_screen.restore); !written && result)
            result = std::move(written).error().context("leaving the alternate screen");
    }
    remove_handlers();
    set_panic_hook(nullptr);
    return result;
}

Status write_console(ConsoleHandle output, std::string_view bytes)
{
    const int fd = descriptor(output);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) mark_hang_up();
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone made the descriptor non-blocking: wait until it drains.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) >= 0 || errno == EINTR) continue;
        }
        return Error(n < 0 ? system_error_text(errno) : "nothing written").context("writing to the terminal");
    }
    return {};
}

ConsoleColour console_colour() { return ConsoleColour::TerminalSays; }

Result<ConsoleSize> console_size()
{
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 && ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0)
        return Error(system_error_text(errno)).context("reading the terminal size");
    return ConsoleSize{ws.ws_col, ws.ws_row};
}

ConsoleWait wait_console_input(ConsoleHandle input, std::span<char> buffer, std::chrono::steady_clock::duration timeout)
{
    ensure_wake_pipe();
    const int wake_fd = g_wake_read.load();
    const bool watched = input != ConsoleHandle();
    const int fd = descriptor(input);

    ConsoleWait result;
    pollfd fds[2];
    nfds_t count = 0;
    if (wake_fd >= 0) fds[count++] = {wake_fd, POLLIN, 0};
    const nfds_t input_at = count;
    if (watched) fds[count++] = {fd, POLLIN, 0};
    const int ready = ::poll(fds, count, ceil_ms(timeout));
    if (ready < 0) {
        if (errno != EINTR) result.failure = Error(system_error_text(errno)).context("waiting for terminal input");
        return result;
    }
    if (wake_fd >= 0 && (fds[0].revents & POLLIN)) {
        drain(wake_fd);
        result.woken = true;
    }
    if (!watched || fds[input_at].revents == 0) return result;

    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        result.bytes = static_cast<std::size_t>(n);
    } else if (n == 0 || (fds[input_at].revents & POLLNVAL)) {
        result.input_gone = true;
        result.failure = Error("the terminal's input has ended");
        if (n == 0) mark_hang_up();
    } else if (errno != EINTR && errno != EAGAIN) {
        const int errnum = errno;
        result.input_gone = errnum == EBADF || errnum == EIO;
        if (errnum == EIO) mark_hang_up();
        result.failure = Error(system_error_text(errnum)).context("reading terminal input");
    }
    return result;
}

void wake_console_wait() noexcept
{
    const int fd = g_wake_write.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1); // full pipe: a wake-up is pending anyway
    }
}

bool take_console_resize() { return g_resized.exchange(false); }

bool console_closing() { return g_closing.load(); }

void quit_on_end_requests()
{
    if (!g_active.load() || g_quits_on_requests.exchange(true)) return;
    g_term_handled = take_end_request(SIGTERM, g_previous_term);
    g_hup_handled = take_end_request(SIGHUP, g_previous_hup);
}

void end_as_requested()
{
    const int number = g_closing_signal.load();
    if (number == 0) return;
    // What is left to end was ended in order already: the signal's own
    // action, so whoever sent it sees the program ended by it.
    struct sigaction own {};
    own.sa_handler = SIG_DFL;
    sigemptyset(&own.sa_mask);
    ::sigaction(number, &own, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
}

} // namespace velto::platform
