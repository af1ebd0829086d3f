#pragma once
// What each system's side does for the kill rule (platform/process_kill.hpp,
// platform/own_processes.hpp): read the processes' parent links, hold one
// process while it is checked, and end it.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "platform/own_processes.hpp"
#include "platform/process_kill.hpp"

namespace velto::platform::native {

// The processes as the system tells them now.
std::unique_ptr<ProcessLinks> system_process_links();

// The file names of the system's console hosts; none on Linux.
std::span<const std::string_view> console_host_names();

// Whether the process with this pid has ended: no process has the pid any
// more, or the one that has it has ended and waits for its parent to reap
// it. False while it runs, also when it is another user's.
bool process_has_ended(std::uint32_t pid);

// One process held so that its pid cannot name another while it is held
// (where the system allows: a kernel without pidfds only names it).
class PinnedProcess {
public:
    // The error is the system's text: no such process, not ours to reach,
    // or a pid no process can have.
    static Result<PinnedProcess> pin(std::uint32_t pid);

    PinnedProcess(PinnedProcess&& other) noexcept;
    PinnedProcess& operator=(PinnedProcess&&) = delete;
    PinnedProcess(const PinnedProcess&) = delete;
    PinnedProcess& operator=(const PinnedProcess&) = delete;
    ~PinnedProcess();

    // Its pid, name and start time as a snapshot shows them, and whether it
    // is one of the system's own threads, which no signal ends (Linux's
    // kernel threads); the error is the system's text when it has ended.
    Result<ProcessNow> identify() const;

    // Ends it, and succeeds only once it has ended: a process that is still
    // there when kKillConfirmWait has passed is a Lingering failure. The
    // stage of any other failure is the system's to tell.
    std::optional<KillFailure> terminate();

private:
    PinnedProcess(std::uint32_t pid, std::intptr_t native) : pid_(pid), native_(native) {}

    std::uint32_t pid_ = 0;
    std::intptr_t native_ = -1; // a pidfd, or on Windows the process handle; -1 for none
};

} // namespace velto::platform::native
