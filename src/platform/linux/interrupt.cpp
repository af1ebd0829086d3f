/*
 * Holds a child process id and a file path for the program's termination clean-up. While at least
 * one InterruptCleanup lives, an undo step is registered that ends and waits for that child and
 * unlinks that file. The setters store into globals that the step reads. HeldSignals blocks
 * SIGINT, SIGTERM, SIGHUP and SIGQUIT on the calling thread for its lifetime and then restores the
 * previous mask.
 */
#include "platform/interrupt.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/child_keeper.hpp"
#include "platform/termination.hpp"

namespace velto::platform {
namespace {

// Read by the clean-up, so only lock-free atomics and a buffer that is
// written while no clean-up may read it.
std::atomic<int> g_child{-1};
// Cleared before g_file is rewritten and set only afterwards, so the clean-up never reads a
// half-copied path.
std::atomic<bool> g_file_set{false};
char g_file[PATH_MAX];
std::atomic<int> g_cleanups{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Only async-signal-safe calls.
void undo(Ending) noexcept
{
    if (const int child = g_child.load(); child > 0) end_child_and_wait(child);
    if (g_file_set.load()) ::unlink(g_file);
}

sigset_t cleanup_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    return set;
}

} // namespace

InterruptCleanup::InterruptCleanup()
{
    // Only the first live instance registers the step and only the last one destroyed removes it,
    // so instances may nest.
    if (g_cleanups.fetch_add(1) == 0) add_termination_cleanup(CleanupStep::UndoStep, undo);
}

InterruptCleanup::~InterruptCleanup()
{
    if (g_cleanups.fetch_sub(1) == 1) remove_termination_cleanup(CleanupStep::UndoStep, undo);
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
    // previous_ is raw storage, so it must be large enough to hold the thread's earlier mask.
    static_assert(sizeof(sigset_t) <= sizeof previous_);
    sigset_t held = cleanup_signals();
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(previous_));
}

HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }

} // namespace velto::platform
