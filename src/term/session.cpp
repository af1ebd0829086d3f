#include "term/session.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "core/panic.hpp"
#include "term/output.hpp"

namespace velto::term {
namespace {

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l";
// Default colours, cursor shown, main screen. Starts with ESC, which also
// ends any sequence a frame cut short by a signal left open.
constexpr std::string_view kRestore = "\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr int kGuardedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kGuardedCount = std::size(kGuardedSignals);

// Shared with signal handlers: written only while no session is active.
std::atomic<bool> g_active{false};
termios g_original{};
termios g_raw{};
struct sigaction g_previous[kGuardedCount];
bool g_installed[kGuardedCount] = {};
struct sigaction g_previous_winch;
struct sigaction g_previous_cont;

std::atomic<bool> g_resized{false};
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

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
        if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR) break;
    }
}

// Runs in signal handlers and in the panic hook.
void restore_now() noexcept
{
    if (!g_active.exchange(false)) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_original);
    write_prepared(kRestore);
}

void on_guarded_signal(int sig, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    restore_now();
    for (std::size_t i = 0; i < kGuardedCount; ++i)
        if (kGuardedSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
    // A fault raised by the CPU comes back by itself when the handler returns
    // (now to the previous handler, with its real context); a signal sent by
    // a process has to be sent again.
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    if (!fault || info == nullptr || info->si_code <= 0) ::raise(sig);
    errno = saved_errno;
}

void wake_for_resize() noexcept
{
    g_resized.store(true);
    const int fd = g_wake_write.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1); // full pipe: a wake-up is pending anyway
    }
}

void on_resize(int)
{
    const int saved_errno = errno;
    wake_for_resize();
    errno = saved_errno;
}

// Back from a stop (SIGSTOP, then the shell's fg): the shell had the terminal
// meanwhile, in its own mode, and wrote over the screen. Raw mode and the
// alternate screen again, and a resize for the event reader, on which the
// whole screen is drawn again. Still in the background (bg), the terminal
// stays the shell's: a mode change from there would stop the program again.
void on_continue(int)
{
    const int saved_errno = errno;
    if (g_active.load() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw);
        write_prepared(kEnter);
    }
    wake_for_resize();
    errno = saved_errno;
}

void install_handlers()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_sigaction = on_guarded_signal;
    for (std::size_t i = 0; i < kGuardedCount; ++i) {
        g_installed[i] = false;
        if (::sigaction(kGuardedSignals[i], nullptr, &g_previous[i]) != 0) continue;
        // A signal the parent chose to ignore (SIGHUP under nohup) stays ignored.
        if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
        g_installed[i] = ::sigaction(kGuardedSignals[i], &action, nullptr) == 0;
    }
    struct sigaction winch {};
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    winch.sa_handler = on_resize;
    ::sigaction(SIGWINCH, &winch, &g_previous_winch);
    struct sigaction cont = winch;
    cont.sa_handler = on_continue;
    ::sigaction(SIGCONT, &cont, &g_previous_cont);
}

void remove_handlers()
{
    for (std::size_t i = 0; i < kGuardedCount; ++i)
        if (g_installed[i]) ::sigaction(kGuardedSignals[i], &g_previous[i], nullptr);
    ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
    ::sigaction(SIGCONT, &g_previous_cont, nullptr);
}

Error system_error(std::string_view step, int errnum)
{
    return Error(system_error_text(errnum)).context(std::string(step));
}

} // namespace

Result<Session> Session::enter()
{
    constexpr std::string_view kRawOn = "switching raw mode on";
    if (g_active.load()) return Error("a terminal session is already active").context(std::string(kRawOn));
    if (!::isatty(STDIN_FILENO)) return Error("standard input is not a terminal").context(std::string(kRawOn));
    termios original{};
    if (::tcgetattr(STDIN_FILENO, &original) != 0) return system_error(kRawOn, errno);
    ensure_wake_pipe();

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
    Session session;
    if (auto written = write_all(STDOUT_FILENO, kEnter); !written) {
        (void)session.leave();
        return std::move(written).error().context("entering the alternate screen");
    }
    return session;
}

Session::~Session()
{
    if (owns_) (void)leave();
}

Status Session::leave()
{
    if (!owns_) return {};
    owns_ = false;
    Status result;
    if (g_active.exchange(false)) {
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_original) != 0)
            result = system_error("switching raw mode off", errno);
        if (auto written = write_all(STDOUT_FILENO, kRestore); !written && result)
            result = std::move(written).error().context("leaving the alternate screen");
    }
    remove_handlers();
    set_panic_hook(nullptr);
    return result;
}

int resize_wake_fd()
{
    ensure_wake_pipe();
    return g_wake_read.load();
}

bool take_resize()
{
    return g_resized.exchange(false);
}

} // namespace velto::term
