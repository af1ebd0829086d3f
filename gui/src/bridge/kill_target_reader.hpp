#pragma once
// The processes the page asks to end with kill_process and kill_processes,
// each as its question showed it: by pid, name and start time, so that a pid
// that has passed to another process since is refused, never signalled.

#include <vector>

#include "core/error.hpp"
#include "core/value.hpp"
#include "platform/process_kill.hpp"

namespace velto::gui {

// {"pid": a process id, "name": text, "start_time": the start time in
// decimal digits, as the page's snapshot gives it}; other keys are skipped.
// The error texts name the key that failed ("key `pid`: …").
Result<platform::ProcessIdentity> deserialize_kill_target_json(const Value& value);

// A list of them, in order; the first that fails names its place
// ("element 2: …", counted from 0).
Result<std::vector<platform::ProcessIdentity>> deserialize_kill_targets_json(const Value& value);

} // namespace velto::gui
