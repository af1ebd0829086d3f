/*
 * Offers the killing of processes from the process view and then carries it out.
 * request_kill_selected and request_kill_matching build KillEntry records from the rows on screen.
 * offer_single and offer_list drop the entries that platform::no_kill_ends refuses and store the
 * rest as app.pending_kill. confirm_pending_kill, reached by the user's yes, then ends each entry
 * and writes the outcome to the status line and to telemetry. Each entry carries the process's
 * pid, name and start time to the platform calls.
 */
#include "tui/kill.hpp"

#include <fmt/format.h>

#include "app/kill_failure.hpp"
#include "app/kill_report.hpp"
#include "model/rows.hpp"
#include "platform/process_kill.hpp"

namespace velto::tui {
namespace {

KillEntry entry_for(const ProcessStats& process) { return {process.pid, process.name, process.start_time}; }

// The members of a group row, as the snapshot has them.
std::vector<KillEntry> group_entries(const App& app, const model::ProcessGroupRow& group)
{
    std::vector<KillEntry> entries;
    // Each pid is matched to the first process that has both that pid and the group's name; a pid
    // no longer in the snapshot, or now under another name, is left out, so the list can be
    // shorter than the group.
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

// Why no kill would end the process: it is not offered, and the status
// line says so instead.
std::optional<std::string> no_kill_ends(const KillEntry& entry)
{
    const auto refusal =
        platform::no_kill_ends(platform::ProcessIdentity{entry.process_id, entry.process_name, entry.start_time});
    if (!refusal) return std::nullopt;
    return fmt::format("{} (PID {}): {}", entry.process_name, entry.process_id, refusal->reason);
}

// The list without what no kill would end; when nothing is left, the first
// reason is the status line and nothing is asked.
void offer_list(App& app, PendingKill::List list)
{
    std::optional<std::string> first_refusal;
    std::erase_if(list.entries, [&](const KillEntry& entry) {
        std::optional<std::string> refusal = no_kill_ends(entry);
        if (!refusal) return false;
        if (!first_refusal) first_refusal = std::move(refusal);
        return true;
    });
    // An empty list, whether every entry was refused or none was given, asks nothing; when nothing
    // was refused, the status line is cleared.
    if (list.entries.empty()) {
        app.status_message = std::move(first_refusal);
        return;
    }
    app.pending_kill = PendingKill{std::move(list)};
}

void offer_single(App& app, const KillEntry& entry)
{
    if (std::optional<std::string> refusal = no_kill_ends(entry)) {
        app.status_message = std::move(refusal);
        return;
    }
    app.pending_kill = PendingKill{PendingKill::Single{entry}};
}

} // namespace

void request_kill_selected(App& app)
{
    if (!app.selection) return;
    // A highlighted row whose process has already ended gets an explanation instead of a question.
    if (app.ended_selection && model::is_ended_row(app, model::selected_process(app))) {
        const ProcessStats& ended = app.ended_selection->process;
        app.status_message = fmt::format("{} (PID {}) has ended: there is nothing to kill", ended.name, ended.pid);
        return;
    }
    const std::size_t i = *app.selection;
    if (app.tree_view) {
        const std::vector<model::TreeRow> rows = tree_rows(app);
        // An index past the current rows offers nothing.
        if (i >= rows.size()) return;
        if (const auto* process = std::get_if<const ProcessStats*>(&rows[i]))
            offer_single(app, entry_for(**process));
        else
            offer_list(app, PendingKill::List{group_entries(app, std::get<model::ProcessGroupRow>(rows[i]))});
        return;
    }
    const std::vector<const ProcessStats*> rows = filtered_rows(app);
    if (i >= rows.size()) return;
    offer_single(app, entry_for(*rows[i]));
}

void request_kill_matching(App& app)
{
    // Does nothing unless rows_narrowed reports narrowed rows; rows that have ended are left out,
    // and if none remain nothing is asked.
    if (!rows_narrowed(app)) return;
    const std::vector<const ProcessStats*> rows = filtered_rows(app);
    if (rows.empty()) return;
    PendingKill::List list;
    for (const ProcessStats* process : rows)
        if (!model::is_ended_row(app, process)) list.entries.push_back(entry_for(*process));
    if (list.entries.empty()) return;
    offer_list(app, std::move(list));
}

std::optional<std::string> terminate_pid(const KillEntry& entry)
{
    return terminate_process_told(platform::ProcessIdentity{entry.process_id, entry.process_name, entry.start_time},
                                  KillWording::Terminal);
}

std::string single_kill_status(const KillEntry& entry, const std::optional<platform::KillFailure>& failure)
{
    if (!failure) return fmt::format("Killed {} (PID {})", entry.process_name, entry.process_id);
    // It was told to end and may still end: nothing is known to have failed.
    if (failure->stage == platform::KillFailure::Stage::Lingering)
        return fmt::format("{} (PID {}): {}", entry.process_name, entry.process_id, failure->reason);
    // Any other stage is reported as a failure, worded for the terminal by kill_failure_text.
    return fmt::format("Failed to kill {}: {}", entry.process_name, kill_failure_text(*failure, KillWording::Terminal));
}

void kill_single_process(App& app, const KillEntry& entry)
{
    // terminate_process is called directly here, not through terminate_pid, because the status
    // needs the KillFailure's stage and not only its text.
    const std::optional<platform::KillFailure> failure =
        platform::terminate_process(platform::ProcessIdentity{entry.process_id, entry.process_name, entry.start_time});
    app.status_message = single_kill_status(entry, failure);
    app.telemetry_client.send(TelemetryEvent::ProcessKill{!failure});
}

void kill_process_list(App& app, const std::vector<KillEntry>& entries)
{
    KillListFailures failures;
    for (const KillEntry& entry : entries) {
        // A failing entry does not stop the loop: every entry is tried, and each failure is
        // collected with its pid and name.
        if (std::optional<std::string> error = terminate_pid(entry))
            failures.add(entry.process_id, entry.process_name, std::move(*error));
    }
    // With 3 entries and 1 failure, the status comes from failures.text(3), and telemetry reports
    // the kill as failed.
    app.status_message = failures.count() == 0 ? kill_list_done_text(entries.size()) : failures.text(entries.size());
    app.telemetry_client.send(TelemetryEvent::ProcessKill{failures.count() == 0});
}

void confirm_pending_kill(App& app)
{
    if (!app.pending_kill) return;
    // The question is taken out and cleared before any kill runs, so it is gone from
    // app.pending_kill whatever the kill reports.
    PendingKill pending = std::move(*app.pending_kill);
    app.pending_kill.reset();
    if (auto* single = std::get_if<PendingKill::Single>(&pending.target))
        kill_single_process(app, single->process);
    else
        kill_process_list(app, std::get<PendingKill::List>(pending.target).entries);
}

} // namespace velto::tui
