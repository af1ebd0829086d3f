// Settings and telemetry commands.
#include "bridge/commands.hpp"
#include "config/settings.hpp"
#include "core/json_write.hpp"

namespace velto::gui {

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
    c.state.settings->with([&](UserSettings& current) {
        tray_was_enabled = current.enable_tray;
        next.anonymous_id = current.anonymous_id;
        next.telemetry_prompted = current.telemetry_prompted;
        next.telemetry_enabled = current.telemetry_enabled;
        c.state.settings_unsaved |= changed_settings_keys(current, next);
        current = next;
    });
    if (next.enable_tray != tray_was_enabled) c.shell.set_tray_enabled(next.enable_tray);
    if (next.enable_tray) c.shell.update_tray(c.state.latest_snapshot->copy(), next);

    // A failed write keeps the new record in memory, and its keys for the next save.
    if (Status s = save_user_settings(next, c.state.settings_unsaved); !s)
        return reply(CommandAnswer::error(s.error().full()));
    c.state.settings_unsaved.reset();
    reply(CommandAnswer::null());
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

    // Held across the write: the file never lags behind a later change.
    Status saved = c.state.settings->with([&](UserSettings& s) {
        s.telemetry_prompted = true;
        s.telemetry_enabled = *enabled;
        c.state.settings_unsaved.set(*settings_key_index("telemetry_prompted"))
            .set(*settings_key_index("telemetry_enabled"));
        Status written = save_user_settings(s, c.state.settings_unsaved);
        if (written) c.state.settings_unsaved.reset();
        return written;
    });
    if (!saved) return reply(CommandAnswer::error(saved.error().full()));
    reply(CommandAnswer::null());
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
