#include "platform/process_kill.hpp"

#include <algorithm>
#include <string>

#include "platform/native/processes.hpp"
#include "platform/own_processes.hpp"

namespace velto::platform {

std::optional<KillFailure> terminate_process(const ProcessIdentity& target)
{
    if (is_own_process(target.pid)) return KillFailure{KillFailure::Stage::Refused, std::string(kOwnProcessRefusal)};

    // The process is held first: once its identity matches, the end can
    // only reach that process, never a later owner of the pid.
    auto pinned = native::PinnedProcess::pin(target.pid);
    if (!pinned) return KillFailure{KillFailure::Stage::Open, pinned.error().message()};
    auto now = pinned->identify();
    if (!now) return KillFailure{KillFailure::Stage::Open, now.error().message()};
    if (now->start_time != target.start_time || now->name != target.name)
        return KillFailure{KillFailure::Stage::Open,
                           "PID " + std::to_string(target.pid) + " now belongs to another process"};
    return pinned->terminate();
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
