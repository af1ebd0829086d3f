#pragma once
// Ending another process at the user's request, only when it is safe: the
// caller names the process by pid, name and start time as a snapshot showed
// it, and the pid is signalled only while it still belongs to that process.
// Velto never ends one of its own processes (platform/own_processes.hpp):
// itself, a process it runs under (its shell, its terminal), or a process it
// needs (its web view's, its console's host), whatever the caller asks.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// One process as the sampler reported it (ProcessStats' pid, name and
// start_time).
struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::string name;
    std::uint64_t start_time = 0;
};

struct KillFailure {
    enum class Stage {
        // The process could not be reached for termination: it belongs to
        // someone else, or the system refused to open it.
        Open,
        // The process had ended before it could be reached: no process has
        // its pid any more, or the pid now names another process.
        Ended,
        // One of Velto's own processes: never ended. The reason is the
        // whole text to show (kOwnProcessRefusal), with no prefix about
        // access.
        Refused,
        // The process was reached, but the termination itself failed.
        Terminate,
        // It was told to end and had not ended when the kill stopped
        // waiting for it. The reason is the whole text to show.
        Lingering,
    };
    Stage stage = Stage::Open;
    // The system's text with its code, or why Velto refused.
    std::string reason;
};

inline constexpr std::string_view kOwnProcessRefusal = "Velto does not end itself or a process it runs under or needs";
inline constexpr std::string_view kKernelThreadRefusal = "Kernel threads cannot be ended";
inline constexpr std::string_view kStillRunning = "Told to end, but it has not ended yet";

// How long a kill waits for the process to end before it says it has not.
// A process that owned much memory takes a while to give it back.
inline constexpr std::chrono::milliseconds kKillConfirmWait{1000};

// What the system tells of a process held by its pid, as the kill rule
// judges it.
struct ProcessNow {
    ProcessIdentity identity;   // as a snapshot would show it now
    bool kernel_thread = false; // no signal ends it (never on Windows)
};

// The kill rule for a process held by its pid: why it may not be signalled,
// or nothing when it is the process the caller named and a signal can end
// it. A kernel thread is judged by its start time alone: its name is its own
// to change (a worker renames itself for each kind of work it takes up), and
// a changed name does not make it another process.
[[nodiscard]] std::optional<KillFailure> judge_held(const ProcessIdentity& target, const ProcessNow& now);

// The refusal terminate_process gives a process that no kill can end, so it
// need not be offered: a kernel thread (Refused, kKernelThreadRefusal), the
// one the caller names. Nothing for any other, or one not there to judge.
[[nodiscard]] std::optional<KillFailure> no_kill_ends(const ProcessIdentity& target);

// Ends the process at once (Linux: SIGKILL, which it cannot catch, the
// nearest that system has to terminating with exit code 1; Windows:
// terminated with exit code 1). Nothing on success, which on Linux means the
// process has ended. A process that had already ended is told as such
// (Ended), also one that waits for its parent to reap it.
[[nodiscard]] std::optional<KillFailure> terminate_process(const ProcessIdentity& target);

// The pids among `processes` (a snapshot's list) that terminate_process
// refuses as Velto's own, in the list's order.
std::vector<std::uint32_t> refused_pids(std::span<const ProcessIdentity> processes);

} // namespace velto::platform
