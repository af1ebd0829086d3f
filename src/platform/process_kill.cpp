#include "platform/process_kill.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include "platform/native/processes.hpp"
#include "platform/own_processes.hpp"
#include "platform/process.hpp"

namespace velto::platform {

std::optional<KillFailure> terminate_process(const ProcessIdentity& target)
{
    if (is_own_process(target.pid)) return KillFailure{KillFailure::Stage::Refused, std::string(kOwnProcessRefusal)};

    // A process that could not be reached because it is gone had ended: said
    // so, rather than the system's reason, which reads like a refusal.
    const auto unreachable = [&](std::string reason) {
        // Pid 0 and pids beyond the system's range never named a process.
        const bool possible = target.pid != 0 && target.pid <= static_cast<std::uint32_t>(INT_MAX);
        const bool gone = possible && !process_exists(static_cast<int>(target.pid));
        return KillFailure{gone ? KillFailure::Stage::Ended : KillFailure::Stage::Open, std::move(reason)};
    };
    // The process is held first: once its identity matches, the end can
    // only reach that process, never a later owner of the pid.
    auto pinned = native::PinnedProcess::pin(target.pid);
    if (!pinned) return unreachable(pinned.error().message());
    auto now = pinned->identify();
    if (!now) return unreachable(now.error().message());
    if (now->start_time != target.start_time || now->name != target.name)
        return KillFailure{KillFailure::Stage::Ended,
                           "PID " + std::to_string(target.pid) + " now belongs to another process"};
    auto failure = pinned->terminate();
    if (failure && failure->stage == KillFailure::Stage::Open) return unreachable(std::move(failure->reason));
    return failure;
}

std::vector<std::uint32_t> refused_pids(std::span<const ProcessIdentity> processes)
{
    const std::vector<std::uint32_t> own = own_processes();
    std::vector<std::uint32_t> refused;
    for (const ProcessIdentity& process : processes)
        if (std::binary_search(own.begin(), own.end(), process.pid)) refused.push_back(process.pid);
    return refused;
}

} // namespace velto::platform
