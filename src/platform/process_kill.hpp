#pragma once
// Ending another process at the user's request, only when it is safe: the
// caller names the process by pid, name and start time as a snapshot showed
// it, and the pid is signalled only while it still belongs to that process.
// Velto never ends itself or a process it runs under (its shell, its
// terminal), whatever the caller asks.

#include <cstdint>
#include <optional>
#include <string>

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
        // The process could not be reached for termination: it is gone, its
        // pid now names another process, or it belongs to someone else.
        Open,
        // Velto itself or a process it runs under: never ended. The reason
        // is the whole text to show, with no prefix about access.
        Refused,
        // The process was reached, but the termination itself failed.
        Terminate,
    };
    Stage stage = Stage::Open;
    // The system's text with its code, or why Velto refused.
    std::string reason;
};

// Ends the process at once (SIGKILL: it cannot catch it, the nearest this
// system has to terminating with exit code 1). Nothing on success.
[[nodiscard]] std::optional<KillFailure> terminate_process(const ProcessIdentity& target);

} // namespace velto::platform
