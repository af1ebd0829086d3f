#pragma once
// Killing processes from the process view: a kill key turns rows into a
// pending kill, "y" carries it out through the platform's safe termination,
// and the outcome becomes the status line and one process_kill event.

#include <optional>
#include <string>
#include <vector>

#include "platform/process_kill.hpp"
#include "tui/app.hpp"

namespace velto::tui {

// The selected row (a group row: all its members) as the pending kill.
void request_kill_selected(App& app);
// Every process that passes the filter and the search, also in tree view;
// nothing while neither narrows the list.
void request_kill_matching(App& app);

// Ends one process; the error text when it could not: "Access denied or
// process not found: {}", "TerminateProcess failed: {}", or the refusal to
// end one of Velto's own processes.
std::optional<std::string> terminate_pid(const KillEntry& entry);

// The status line after a kill of one process: "Killed {} (PID {})", "Failed
// to kill {}: {}", or for one that was told to end and has not ended yet the
// process and that, since no failure is known.
std::string single_kill_status(const KillEntry& entry, const std::optional<platform::KillFailure>& failure);

void kill_single_process(App& app, const KillEntry& entry);
void kill_process_list(App& app, const std::vector<KillEntry>& entries);

// Takes the pending kill out of the App and carries it out.
void confirm_pending_kill(App& app);

} // namespace velto::tui
