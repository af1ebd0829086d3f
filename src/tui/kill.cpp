#include "tui/kill.hpp"

#include <fmt/format.h>

#include "app/kill_failure.hpp"
#include "app/kill_report.hpp"
#include "model/rows.hpp"

namespace velto::tui {
namespace {

KillEntry entry_for(const ProcessStats& process) { return {process.pid, process.name, process.start_time}; }

// The members of a group row, as the snapshot has them.
std::vector<KillEntry> group_entries(const App& app, const model::ProcessGroupRow& group)
{
    std::vector<KillEntry> entries;
    for (std::uint32_t pid : group.member_pids) {
        for (const ProcessStats& process : app.snapshot.processes) {
            if (process.pid == pid && process.name == group.group_name) {
                entries.push_back(entry_for(process));
                break;
            }
        }
    }
    return entries;
}

} // namespace

void request_kill_selected(App& app)
{
    if (!app.selection) return;
    if (app.ended_selection && model::is_ended_row(app, model::selected_process(app))) {
        const ProcessStats& ended = app.ended_selection->process;
        app.status_message = fmt::format("{} (PID {}) has ended: there is nothing to kill", ended.name, ended.pid);
        return;
    }
    const std::size_t i = *app.selection;
    if (app.tree_view) {
        const std::vector<model::TreeRow> rows = tree_rows(app);
        if (i >= rows.size()) return;
        if (const auto* process = std::get_if<const ProcessStats*>(&rows[i]))
            app.pending_kill = PendingKill{PendingKill::Single{entry_for(**process)}};
        else
            app.pending_kill =
                PendingKill{PendingKill::List{group_entries(app, std::get<model::ProcessGroupRow>(rows[i]))}};
        return;
    }
    const std::vector<const ProcessStats*> rows = filtered_rows(app);
    if (i >= rows.size()) return;
    app.pending_kill = PendingKill{PendingKill::Single{entry_for(*rows[i])}};
}

void request_kill_matching(App& app)
{
    if (!rows_narrowed(app)) return;
    const std::vector<const ProcessStats*> rows = filtered_rows(app);
    if (rows.empty()) return;
    PendingKill::List list;
    for (const ProcessStats* process : rows)
        if (!model::is_ended_row(app, process)) list.entries.push_back(entry_for(*process));
    if (list.entries.empty()) return;
    app.pending_kill = PendingKill{std::move(list)};
}

std::optional<std::string> terminate_pid(const KillEntry& entry)
{
    return terminate_process_told(platform::ProcessIdentity{entry.process_id, entry.process_name, entry.start_time},
                                  KillWording::Terminal);
}

void kill_single_process(App& app, const KillEntry& entry)
{
    const std::optional<std::string> error = terminate_pid(entry);
    app.status_message = error ? fmt::format("Failed to kill {}: {}", entry.process_name, *error)
                               : fmt::format("Killed {} (PID {})", entry.process_name, entry.process_id);
    app.telemetry_client.send(TelemetryEvent::ProcessKill{!error});
}

void kill_process_list(App& app, const std::vector<KillEntry>& entries)
{
    KillListFailures failures;
    for (const KillEntry& entry : entries) {
        if (std::optional<std::string> error = terminate_pid(entry))
            failures.add(entry.process_id, entry.process_name, std::move(*error));
    }
    app.status_message =
        failures.count() == 0 ? fmt::format("Killed all {} processes", entries.size()) : failures.text(entries.size());
    app.telemetry_client.send(TelemetryEvent::ProcessKill{failures.count() == 0});
}

void confirm_pending_kill(App& app)
{
    if (!app.pending_kill) return;
    PendingKill pending = std::move(*app.pending_kill);
    app.pending_kill.reset();
    if (auto* single = std::get_if<PendingKill::Single>(&pending.target))
        kill_single_process(app, single->process);
    else
        kill_process_list(app, std::get<PendingKill::List>(pending.target).entries);
}

} // namespace velto::tui
