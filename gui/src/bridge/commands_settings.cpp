// Settings and telemetry commands. A change takes effect in memory at once;
// settings.toml is written on a thread of its own, one write at a time, each
// writing the record as it is by then, so the file never lags behind a later
// change and a lock another program holds on it never stops the window. The
// page's saves are written once they have stopped for a quiet period, so a
// drag or a run of quick changes writes the file once; each save is answered
// by the write that carries its record.
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "bridge/commands.hpp"
#include "config/settings.hpp"
#include "core/json_write.hpp"
#include "core/log.hpp"

namespace velto::gui {
namespace {

const log::Logger kSettingsCommandsLog("velto_gui::settings");

// Writes the keys changed since the last write that took and answers the
// saves waiting for it; a failed write gives the keys back, for the next one
// to try again. Nothing is written when nothing changed and no save waits.
Status write_unsaved(AppState& state, PendingSettingsSaves& pending)
{
    std::vector<Reply> waiting;
    SettingsKeys keys;
    {
        std::lock_guard hold(pending.mutex);
        waiting.swap(pending.waiting);
        keys =
            state.settings_unsaved->with([](SettingsKeys& unsaved) { return std::exchange(unsaved, SettingsKeys{}); });
    }
    if (waiting.empty() && keys.none()) return {};
    Status written = save_user_settings(state.settings->copy(), keys);
    if (!written) {
        state.settings_unsaved->with([&](SettingsKeys& unsaved) { unsaved |= keys; });
        kSettingsCommandsLog.warn("Settings kept in memory, not saved: {}", written.error().full());
    }
    const CommandAnswer answer = written ? CommandAnswer::null() : CommandAnswer::error(written.error().full());
    for (const Reply& reply : waiting) reply(answer);
    return written;
}

// The change stays unsaved, and `reply` waits, until the next write.
void await_write(CommandContext& c, const SettingsKeys& changed, const Reply& reply)
{
    std::lock_guard hold(c.pending_saves->mutex);
    c.state.settings_unsaved->with([&](SettingsKeys& unsaved) { unsaved |= changed; });
    c.pending_saves->waiting.push_back(reply);
}

void write_now(CommandContext& c)
{
    AppState& state = c.state;
    const Status posted =
        c.settings_file.post([&state, pending = c.pending_saves] { (void)write_unsaved(state, *pending); });
    if (posted) return;
    std::vector<Reply> waiting;
    {
        std::lock_guard hold(c.pending_saves->mutex);
        waiting.swap(c.pending_saves->waiting);
    }
    const CommandAnswer answer =
        CommandAnswer::error(Error(posted.error()).context("settings kept in memory, not saved").full());
    for (const Reply& reply : waiting) reply(answer);
}

// Each save starts the quiet period anew; the write follows the last one.
void write_after_quiet_period(CommandContext& c)
{
    PendingSettingsSaves& pending = *c.pending_saves;
    std::uint64_t save = 0;
    {
        std::lock_guard hold(pending.mutex);
        save = ++pending.newest;
    }
    c.shell.run_later(kSettingsQuietPeriod, [&c, save] {
        bool newest = false;
        {
            std::lock_guard hold(c.pending_saves->mutex);
            newest = c.pending_saves->newest == save;
        }
        if (newest) write_now(c);
    });
}

} // namespace

std::string user_settings_json(const UserSettings& s) { return settings_to_json(s); }

void get_settings(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    reply(CommandAnswer::value(user_settings_json(c.state.settings->copy())));
}

void save_settings(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto sent = args.get<UserSettings>("save_settings", "settings");
    if (!sent) return reply(CommandAnswer::error(sent.error().message()));

    // The id and the consent belong to the program, never to the page.
    UserSettings next = std::move(*sent);
    bool tray_was_enabled = false;
    SettingsKeys changed;
    c.state.settings->with([&](UserSettings& current) {
        tray_was_enabled = current.enable_tray;
        next.anonymous_id = current.anonymous_id;
        next.telemetry_prompted = current.telemetry_prompted;
        next.telemetry_enabled = current.telemetry_enabled;
        changed = changed_settings_keys(current, next);
        current = next;
    });
    if (next.enable_tray != tray_was_enabled) c.shell.set_tray_enabled(next.enable_tray);
    if (next.enable_tray) c.shell.update_tray(c.state.latest_snapshot->copy(), next);

    // A failed write keeps the new record in memory, and its keys for the next write.
    await_write(c, changed, reply);
    write_after_quiet_period(c);
}

void get_telemetry_prompted(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    const bool prompted = c.state.settings->with([](const UserSettings& s) { return s.telemetry_prompted; });
    reply(CommandAnswer::value(prompted ? "true" : "false"));
}

void set_telemetry_choice(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto enabled = args.get<bool>("set_telemetry_choice", "enabled");
    if (!enabled) return reply(CommandAnswer::error(enabled.error().message()));

    c.state.settings->with([&](UserSettings& s) {
        s.telemetry_prompted = true;
        s.telemetry_enabled = *enabled;
    });
    SettingsKeys changed;
    changed.set(*settings_key_index("telemetry_prompted")).set(*settings_key_index("telemetry_enabled"));
    await_write(c, changed, reply);
    // At once: the first start's question waits for this answer before the page goes on.
    write_now(c);
}

bool save_unsaved_settings(CommandContext& c, std::chrono::milliseconds wait)
{
    AppState& state = c.state;
    const auto write_if_unsaved = [&state, pending = c.pending_saves] { return write_unsaved(state, *pending).ok(); };
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> outcome = done->get_future();
    // Behind the saves already on their way, so it writes after them.
    if (!c.settings_file.post([write_if_unsaved, done] { done->set_value(write_if_unsaved()); }))
        return write_if_unsaved();
    return outcome.wait_for(wait) == std::future_status::ready && outcome.get();
}

void get_start_notices(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    // Each is told once: a page loaded again does not repeat what was said.
    JsonWriter w;
    w.begin_array();
    for (const std::string& notice : c.state.start_notices) w.string(notice);
    w.end_array();
    c.state.start_notices.clear();
    reply(CommandAnswer::value(w.take()));
}

void track_event(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto event = args.get<TelemetryEvent>("track_event", "event");
    if (!event) return reply(CommandAnswer::error(event.error().message()));
    send_telemetry_event(c.state.telemetry, std::move(*event));
    reply(CommandAnswer::null());
}

} // namespace velto::gui
