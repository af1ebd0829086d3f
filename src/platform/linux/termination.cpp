#include "platform/termination.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <iterator>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/native/termination.hpp"

namespace velto::platform {
namespace {

struct HandledSignal {
    int number;
    Ending ending;
    const char* name;
};

constexpr HandledSignal kHandled[] = {
    {SIGINT, Ending::Interrupt, "SIGINT"}, {SIGTERM, Ending::Request, "SIGTERM"}, {SIGHUP, Ending::Request, "SIGHUP"},
    {SIGQUIT, Ending::Request, "SIGQUIT"}, {SIGSEGV, Ending::Crash, "SIGSEGV"},   {SIGBUS, Ending::Crash, "SIGBUS"},
    {SIGFPE, Ending::Crash, "SIGFPE"},     {SIGILL, Ending::Crash, "SIGILL"},     {SIGABRT, Ending::Crash, "SIGABRT"},
    {SIGTRAP, Ending::Crash, "SIGTRAP"},
};

// Written before the handlers go in, read only by them.
struct sigaction g_previous[std::size(kHandled)];

bool is_fault(int number) { return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL; }

extern "C" void on_ending_signal(int number, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    std::size_t at = 0;
    while (at < std::size(kHandled) && kHandled[at].number != number) ++at;
    if (at == std::size(kHandled)) return;
    run_termination_cleanups(kHandled[at].ending);
    if (kHandled[at].ending == Ending::Crash) report_crash(kHandled[at].name);
    ::sigaction(number, &g_previous[at], nullptr);
    // A fault raised by the processor comes back when the handler returns
    // (now to the previous handler, with its real context); a signal sent by
    // a process, or raised, has to be sent again. Blocked while this handler
    // runs, it is acted on as it returns.
    if (!is_fault(number) || info == nullptr || info->si_code <= 0) ::raise(number);
    errno = saved_errno;
}

} // namespace

namespace native {

void install_termination_handlers()
{
    struct sigaction action {};
    action.sa_sigaction = on_ending_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    // One end's clean-ups at a time on a thread: the requests to end wait.
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, number);
    for (std::size_t i = 0; i < std::size(kHandled); ++i) {
        if (::sigaction(kHandled[i].number, nullptr, &g_previous[i]) != 0) continue;
        // A signal the program was started to ignore (SIGHUP under nohup).
        if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kHandled[i].number, &action, nullptr);
    }
}

std::uint64_t current_thread_tag() noexcept { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

void pause_briefly() noexcept
{
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
}

void write_to_standard_error(std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace native
} // namespace velto::platform
