#include "platform/interrupt.hpp"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/process.hpp"
#include "platform/termination.hpp"
#include "platform/windows/handle.hpp"

// Ctrl+C, Ctrl+Break, a closed console, logoff and shutdown come as console
// control events, on a thread the system starts for them (see
// platform/termination.hpp); holding signals is a lock the clean-up waits on.

namespace velto::platform {
namespace {

std::atomic<int> g_child{-1};
std::atomic<bool> g_file_set{false};
wchar_t g_file[32768]; // written only while g_file_set is false
std::atomic<int> g_cleanups{0};

// Held by HeldSignals; the clean-up takes it before it acts, so it waits
// for a step and its registration to be done. Recursive, as the signal
// masks it stands in for nest.
struct HeldLock {
    CRITICAL_SECTION section;
    HeldLock() { ::InitializeCriticalSection(&section); }
};

CRITICAL_SECTION& held_lock()
{
    static HeldLock lock; // never destroyed: a late event may still need it
    return lock.section;
}

// Long enough for a child to end once terminated, short enough for the
// seconds the system grants a closing console.
constexpr DWORD kChildEndWait = 3000;

void undo(Ending ending) noexcept
{
    // Kept: the program ends here, and no step may go on after the undo.
    ::EnterCriticalSection(&held_lock());
    // Every child's job goes, the registered one's among them; its file can
    // be deleted only once it has ended.
    kill_child_groups_for_exit();
    if (const int child = g_child.load(); child > 0) {
        if (const win::Handle process{
                ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(child))}) {
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), kChildEndWait);
        }
    }
    if (g_file_set.load()) ::DeleteFileW(g_file);
    // A crash goes on to the system's report. Otherwise the program ends as
    // the system's own handler would end it, without running its exit code
    // on this thread while the others go on.
    if (ending != Ending::Crash) ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace

InterruptCleanup::InterruptCleanup()
{
    held_lock();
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
    const std::wstring& text = path.native();
    if (text.size() >= std::size(g_file)) return; // no such path can be made anyway
    std::memcpy(g_file, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    g_file_set.store(true);
}

void clear_interrupt_file() { g_file_set.store(false); }

HeldSignals::HeldSignals() : previous_{} { ::EnterCriticalSection(&held_lock()); }

HeldSignals::~HeldSignals() { ::LeaveCriticalSection(&held_lock()); }

} // namespace velto::platform
