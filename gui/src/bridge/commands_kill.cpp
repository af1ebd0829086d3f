// Process kill commands. A pid from the page is signalled only while it
// still names the process the latest snapshot showed (same start time), so
// a pid that was reused since is never hit; the platform refuses pid 0,
// pids beyond its range, Velto itself and the processes it runs under.
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "bridge/commands.hpp"
#include "core/json_write.hpp"
#include "app/kill_failure.hpp"
#include "app/kill_report.hpp"
#include "platform/process_kill.hpp"

namespace velto::gui {
namespace {

using Identities = std::unordered_map<std::uint32_t, platform::ProcessIdentity>;

std::optional<platform::ProcessIdentity> find_in_latest_snapshot(CommandContext& c, std::uint32_t pid)
{
    return c.state.latest_snapshot->with([&](const Snapshot& s) -> std::optional<platform::ProcessIdentity> {
        for (const ProcessStats& p : s.processes)
            if (p.pid == pid) return platform::ProcessIdentity{p.pid, p.name, p.start_time};
        return std::nullopt;
    });
}

// The latest snapshot's processes by pid, for a list of pids to look up.
Identities latest_identities(CommandContext& c)
{
    return c.state.latest_snapshot->with([](const Snapshot& s) {
        Identities found;
        found.reserve(s.processes.size());
        for (const ProcessStats& p : s.processes)
            found.try_emplace(p.pid, platform::ProcessIdentity{p.pid, p.name, p.start_time});
        return found;
    });
}

// Nothing on success, else the error text.
std::optional<std::string> kill_pid(std::uint32_t pid, const std::optional<platform::ProcessIdentity>& target)
{
    if (!target) return kill_failure_text(not_in_latest_sample(pid), KillWording::Desktop);
    return terminate_process_told(*target, KillWording::Desktop);
}

} // namespace

void kill_process(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto pid = args.get<std::uint32_t>("kill_process", "pid");
    if (!pid) return reply(CommandAnswer::error(pid.error().message()));
    if (auto failure = kill_pid(*pid, find_in_latest_snapshot(c, *pid)))
        return reply(CommandAnswer::error(std::move(*failure)));
    send_telemetry_event(c.state.telemetry, TelemetryEvent::ProcessKill{true});
    reply(CommandAnswer::value(json_quote(fmt::format("Killed PID {}", *pid))));
}

void kill_processes(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto pids = args.get<std::vector<std::uint32_t>>("kill_processes", "pids");
    if (!pids) return reply(CommandAnswer::error(pids.error().message()));
    const Identities listed = latest_identities(c);
    // More pids than the page could have shown: no list the page makes, so
    // nothing is touched and no kill is counted.
    if (pids->size() > listed.size())
        return reply(CommandAnswer::error(
            fmt::format("Refused {} pids: the latest sample lists {} processes", pids->size(), listed.size())));
    KillListFailures failures;
    for (std::uint32_t pid : *pids) {
        const auto found = listed.find(pid);
        const bool known = found != listed.end();
        if (auto error = kill_pid(pid, known ? std::optional(found->second) : std::nullopt))
            failures.add(pid, known ? std::string_view(found->second.name) : std::string_view(), std::move(*error));
    }
    // One event for the whole list, also an empty one.
    send_telemetry_event(c.state.telemetry, TelemetryEvent::ProcessKill{failures.count() == 0});
    if (failures.count() == 0) return reply(CommandAnswer::value(json_quote(kill_list_done_text(pids->size()))));
    reply(CommandAnswer::error(failures.text(pids->size())));
}

} // namespace velto::gui
