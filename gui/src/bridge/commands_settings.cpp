// Settings and telemetry commands. A change takes effect in memory at once;
// settings.toml is written on a thread of its own, one save at a time, each
// writing the record as it is by then, so the file never lags behind a later
// change and a lock another program holds on it never stops the window.
#include <future>
#include <memory>
#include <utility>

#include "bridge/commands.hpp"
#include "config/settings.hpp"
#include "core/json_write.hpp"
#include "core/log.hpp"

namespace velto::gui {
namespace {

const log::Logger kSettingsCommandsLog("velto_gui::settings");

// Writes the keys changed since the last write that took; a failed write
// gives them back, for the next one to try again.
Status write_unsaved(AppState& state)
{
    const SettingsKeys keys =
        state.settings_unsaved->with([](SettingsKeys& unsaved) { return std::exchange(unsaved, SettingsKeys{}); });
    Status written = save_user_settings(state.settings->copy(), keys);
    if (!written) {
        state.settings_unsaved->with([&](SettingsKeys& unsaved) { unsaved |= keys; });
        kSettingsCommandsLog.warn("Settings kept in memory, not saved: {}", written.error().full());
    }
    return written;
}

// Answers once the file holds what memory held when the write began.
void write_then_answer(CommandContext& c, const Reply& reply)
{
    AppState& state = c.state;
    const Status posted = c.settings_file.post([&state, reply] {
        const Status written = write_unsaved(state);
        reply(written ? CommandAnswer::null() : CommandAnswer::error(written.error().full()));
    });
    if (!posted)
        reply(CommandAnswer::error(Error(posted.error()).context("settings kept in memory, not saved").full()));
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
    c.state.settings_unsaved->with([&](SettingsKeys& unsaved) { unsaved |= changed; });
    if (next.enable_tray != tray_was_enabled) c.shell.set_tray_enabled(next.enable_tray);
    if (next.enable_tray) c.shell.update_tray(c.state.latest_snapshot->copy(), next);

    // A failed write keeps the new record in memory, and its keys for the next save.
    write_then_answer(c, reply);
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
    c.state.settings_unsaved->with([](SettingsKeys& unsaved) {
        unsaved.set(*settings_key_index("telemetry_prompted")).set(*settings_key_index("telemetry_enabled"));
    });
    write_then_answer(c, reply);
}

bool save_unsaved_settings(CommandContext& c, std::chrono::milliseconds wait)
{
    AppState& state = c.state;
    const auto write_if_unsaved = [&state] {
        return state.settings_unsaved->copy().none() || write_unsaved(state).ok();
    };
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
