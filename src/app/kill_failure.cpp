#include "app/kill_failure.hpp"

#include <fmt/format.h>

namespace velto {

std::string kill_failure_text(const platform::KillFailure& failure, KillWording wording)
{
    using Stage = platform::KillFailure::Stage;
    switch (failure.stage) {
    case Stage::Open:
#ifndef _WIN32
        // Here every reason names its cause ("No such process", "Operation
        // not permitted", a PID that changed hands): a guess at it before
        // would only contradict it. Windows gives a bare "The parameter is
        // incorrect" for a process that is gone.
        if (wording == KillWording::Terminal) return failure.reason;
#endif
        return (wording == KillWording::Terminal ? "Access denied or process not found: "
                                                 : "Access denied or not found: ") +
               failure.reason;
    case Stage::Ended: return "Process had already ended: " + failure.reason;
    case Stage::Refused:
    case Stage::Lingering: return failure.reason;
    case Stage::Terminate: break;
    }
    return "TerminateProcess failed: " + failure.reason;
}

platform::KillFailure not_in_latest_sample(std::uint32_t pid)
{
    return {platform::KillFailure::Stage::Ended, fmt::format("no process {} in the latest sample", pid)};
}

std::optional<std::string> terminate_process_told(const platform::ProcessIdentity& target, KillWording wording)
{
    const auto failure = platform::terminate_process(target);
    if (!failure) return std::nullopt;
    return kill_failure_text(*failure, wording);
}

} // namespace velto
