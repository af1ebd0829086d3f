#include "platform/process_kill.hpp"

#include <algorithm>
#include <string>

#include "platform/native/processes.hpp"
#include "platform/own_processes.hpp"

namespace velto::platform {

namespace {

// Pins the process into `pinned` once it is known to be the one the caller
// named and one a signal can end; else why not.
std::optional<KillFailure> pin_named(const ProcessIdentity& target, std::optional<native::PinnedProcess>& pinned)
{
    using Stage = KillFailure::Stage;
    // The process is held first: once its identity matches, the end can
    // only reach that process, never a later owner of the pid.
    auto held = native::PinnedProcess::pin(target.pid);
    if (!held) return KillFailure{Stage::Open, held.error().message()};
    auto now = held->identify();
    if (!now) return KillFailure{Stage::Open, now.error().message()};
    if (now->start_time != target.start_time || now->name != target.name)
        return KillFailure{Stage::Open, "PID " + std::to_string(target.pid) + " now belongs to another process"};
    if (held->is_kernel_thread()) return KillFailure{Stage::Refused, std::string(kKernelThreadRefusal)};
    pinned.emplace(std::move(held).value());
    return std::nullopt;
}

} // namespace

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
