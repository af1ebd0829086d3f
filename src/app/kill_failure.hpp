#pragma once
// How a failed kill is told to the user. Both programs give the same reasons;
// only the words before an unreachable process's reason differ, as each
// program has always shown them.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process_kill.hpp"

namespace velto {

enum class KillWording {
    Terminal, // "Access denied or process not found: {}"
    Desktop,  // "Access denied or not found: {}"
};

// "<unreachable>: {reason}", "Process had already ended: {reason}",
// "TerminateProcess failed: {reason}", or the refusal's reason alone.
std::string kill_failure_text(const platform::KillFailure& failure, KillWording wording);

// A process the latest sample does not list: one the user saw in an earlier
// sample has ended since, "no process {pid} in the latest sample".
platform::KillFailure not_in_latest_sample(std::uint32_t pid);

// Ends the process (platform::terminate_process); nothing on success, else
// the text to show.
std::optional<std::string> terminate_process_told(const platform::ProcessIdentity& target, KillWording wording);

} // namespace velto
