// Process kill commands. The page names each process as its question showed
// it (pid, name, start time). A pid the latest snapshot does not list has
// ended since; one it lists is signalled only while it still names the
// process the page named, so a pid that was reused since is never hit. The
// platform refuses pid 0, pids beyond its range, Velto itself and the
// processes it runs under.
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "app/kill_failure.hpp"
#include "app/kill_report.hpp"
#include "bridge/commands.hpp"
#include "core/json_write.hpp"
#include "platform/process_kill.hpp"

namespace velto::gui {
namespace {

using platform::ProcessIdentity;
using ListedPids = std::unordered_set<std::uint32_t>;

bool listed_in_latest_snapshot(CommandContext& c, std::uint32_t pid)
{
    return c.state.latest_snapshot->with([&](const Snapshot& s) {
        return std::any_of(s.processes.begin(), s.processes.end(), [&](const ProcessStats& p) { return p.pid == pid; });
    });
}

// The latest snapshot's pids, for a list of processes to look up.
ListedPids latest_pids(CommandContext& c)
{
    return c.state.latest_snapshot->with([](const Snapshot& s) {
        ListedPids found;
        found.reserve(s.processes.size());
        for (const ProcessStats& p : s.processes) found.insert(p.pid);
        return found;
    });
}

// Nothing on success, else the error text.
std::optional<std::string> kill_target(const ProcessIdentity& target, bool listed)
{
    if (!listed) return kill_failure_text(not_in_latest_sample(target.pid), KillWording::Desktop);
    return terminate_process_told(target, KillWording::Desktop);
}

// A record in the pid-only form, which names no process: whatever held the
// pid at the moment of the kill would be hit. Why it is refused, else nothing.
std::optional<Error> bare_pid_form(const CommandArgs& args, std::string_view command, std::string_view key,
                                   std::string_view old_key, std::string_view reason)
{
    if (args.has(key) || !args.has(old_key)) return std::nullopt;
    return invalid_args(command, old_key, reason);
}

} // namespace

void kill_process(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    if (auto refused = bare_pid_form(args, "kill_process", "process", "pid",
                                     "a pid alone does not say which process to end; send `process` with its pid, "
                                     "name and start time"))
        return reply(CommandAnswer::error(refused->message()));
    auto target = args.get<ProcessIdentity>("kill_process", "process");
    if (!target) return reply(CommandAnswer::error(target.error().message()));
    if (auto failure = kill_target(*target, listed_in_latest_snapshot(c, target->pid)))
        return reply(CommandAnswer::error(std::move(*failure)));
    send_telemetry_event(c.state.telemetry, TelemetryEvent::ProcessKill{true});
    reply(CommandAnswer::value(json_quote(fmt::format("Killed PID {}", target->pid))));
}

void kill_processes(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    if (auto refused = bare_pid_form(args, "kill_processes", "processes", "pids",
                                     "pids alone do not say which processes to end; send `processes`, each with its "
                                     "pid, name and start time"))
        return reply(CommandAnswer::error(refused->message()));
    auto targets = args.get<std::vector<ProcessIdentity>>("kill_processes", "processes");
    if (!targets) return reply(CommandAnswer::error(targets.error().message()));
    const ListedPids listed = latest_pids(c);
    // More processes than the page could have shown: no list the page makes,
    // so nothing is touched and no kill is counted.
    if (targets->size() > listed.size())
        return reply(CommandAnswer::error(
            fmt::format("Refused {} pids: the latest sample lists {} processes", targets->size(), listed.size())));
    // Each one on its own: one that changed hands is left alone and named.
    KillListFailures failures;
    for (const ProcessIdentity& target : *targets)
        if (auto error = kill_target(target, listed.contains(target.pid)))
            failures.add(target.pid, target.name, std::move(*error));
    // One event for the whole list, also an empty one.
    send_telemetry_event(c.state.telemetry, TelemetryEvent::ProcessKill{failures.count() == 0});
    if (failures.count() == 0) return reply(CommandAnswer::value(json_quote(kill_list_done_text(targets->size()))));
    reply(CommandAnswer::error(failures.text(targets->size())));
}

} // namespace velto::gui
