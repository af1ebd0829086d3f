#include "platform/interrupt.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velto::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler, so only lock-free atomics and a buffer that is
// written while no handler may read it.
std::atomic<int> g_child{-1};
std::atomic<bool> g_file_set{false};
char g_file[PATH_MAX];
struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Only async-signal-safe calls from here on.
extern "C" void undo_and_end(int signal_number)
{
    const int child = g_child.load();
    if (child > 0) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL); // in case it left its group
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    if (g_file_set.load()) ::unlink(g_file);
    ::signal(signal_number, SIG_DFL);
    // Blocked while the handler runs; delivered, and fatal, as it returns.
    ::raise(signal_number);
}

sigset_t cleanup_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

} // namespace

InterruptCleanup::InterruptCleanup()
{
    struct sigaction action {};
    action.sa_handler = undo_and_end;
    action.sa_mask = cleanup_signals(); // one cleanup at a time
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        g_installed[i] = false;
        if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
        if (g_previous[i].sa_handler == SIG_IGN) continue; // e.g. SIGHUP under nohup
        g_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

InterruptCleanup::~InterruptCleanup()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

void set_interrupt_child(int pid) { g_child.store(pid); }

void clear_interrupt_child() { g_child.store(-1); }

void set_interrupt_file(const std::filesystem::path& path)
{
    g_file_set.store(false);
    const std::string& text = path.native();
    if (text.size() >= sizeof g_file) return; // no such path can be made anyway
    std::memcpy(g_file, text.c_str(), text.size() + 1);
    g_file_set.store(true);
}

void clear_interrupt_file() { g_file_set.store(false); }

HeldSignals::HeldSignals()
{
    static_assert(sizeof(sigset_t) <= sizeof previous_);
    sigset_t held = cleanup_signals();
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(previous_));
}

HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }

} // namespace velto::platform
