#include "platform/process_kill.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include "platform/native/processes.hpp"
#include "platform/own_processes.hpp"

namespace velto::platform {

namespace {

// A process that could not be reached because it is gone had ended: said so,
// rather than the system's reason, which reads like a refusal.
KillFailure unreachable(const ProcessIdentity& target, std::string reason)
{
    // Pid 0 and pids beyond the system's range never named a process.
    const bool possible = target.pid != 0 && target.pid <= static_cast<std::uint32_t>(INT_MAX);
    const bool gone = possible && native::process_has_ended(target.pid);
    return KillFailure{gone ? KillFailure::Stage::Ended : KillFailure::Stage::Open, std::move(reason)};
}

// Pins the process into `pinned` once it is known to be the one the caller
// named and one a signal can end; else why not.
std::optional<KillFailure> pin_named(const ProcessIdentity& target, std::optional<native::PinnedProcess>& pinned)
{
    // The process is held first: once its identity matches, the end can
    // only reach that process, never a later owner of the pid.
    auto held = native::PinnedProcess::pin(target.pid);
    if (!held) return unreachable(target, held.error().message());
    auto now = held->identify();
    if (!now) return unreachable(target, now.error().message());
    if (std::optional<KillFailure> failure = judge_held(target, *now)) return failure;
    pinned.emplace(std::move(held).value());
    return std::nullopt;
}

} // namespace

std::optional<KillFailure> judge_held(const ProcessIdentity& target, const ProcessNow& now)
{
    using Stage = KillFailure::Stage;
    const bool same_start = now.identity.start_time == target.start_time;
    if (same_start && now.kernel_thread) return KillFailure{Stage::Refused, std::string(kKernelThreadRefusal)};
    if (!same_start || now.identity.name != target.name)
        return KillFailure{Stage::Ended, "PID " + std::to_string(target.pid) + " now belongs to another process"};
    return std::nullopt;
}

std::optional<KillFailure> no_kill_ends(const ProcessIdentity& target)
{
    std::optional<native::PinnedProcess> pinned;
    std::optional<KillFailure> failure = pin_named(target, pinned);
    if (failure && failure->stage == KillFailure::Stage::Refused) return failure;
    return std::nullopt;
}

std::optional<KillFailure> terminate_process(const ProcessIdentity& target)
{
    if (is_own_process(target.pid)) return KillFailure{KillFailure::Stage::Refused, std::string(kOwnProcessRefusal)};
    std::optional<native::PinnedProcess> pinned;
    if (std::optional<KillFailure> failure = pin_named(target, pinned)) return failure;
    std::optional<KillFailure> failure = pinned->terminate();
    if (failure && failure->stage == KillFailure::Stage::Open) return unreachable(target, std::move(failure->reason));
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
