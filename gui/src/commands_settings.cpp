// Settings and telemetry commands.
#include "commands.hpp"
#include "core/json_write.hpp"

namespace velto::gui {

std::string user_settings_json(const UserSettings& s)
{
    JsonWriter w;
    w.begin_object()
        .field("chart_tab", s.chart_tab)
        .field("chart_mode", s.chart_mode)
        .field("sort_column", s.sort_column)
        .field("sort_ascending", s.sort_ascending)
        .field("category_filter", s.category_filter)
        .field("split_pct", s.split_pct)
        .field("refresh_ms", s.refresh_ms)
        .field("anonymous_id", s.anonymous_id)
        .field("telemetry_prompted", s.telemetry_prompted)
        .field("telemetry_enabled", s.telemetry_enabled)
        .field("enable_tray", s.enable_tray)
        .field("close_to_tray", s.close_to_tray)
        .field("start_in_tray", s.start_in_tray)
        .field("tray_show_text", s.tray_show_text)
        .field("tray_display_mode", s.tray_display_mode)
        .field("check_updates_on_startup", s.check_updates_on_startup)
        .end_object();
    return w.take();
}

void get_settings(CommandContext& c, const CommandArgs&, Reply reply)
{
    reply(CommandAnswer::value(user_settings_json(c.state.settings->copy())));
}

void save_settings(CommandContext& c, const CommandArgs& args, Reply reply)
{
    auto sent = args.get<UserSettings>("save_settings", "settings");
    if (!sent) return reply(CommandAnswer::error(sent.error().message()));

    // The id and the consent belong to the program, never to the page.
    UserSettings next = std::move(*sent);
    c.state.settings->with([&](UserSettings& current) {
        next.anonymous_id = current.anonymous_id;
        next.telemetry_prompted = current.telemetry_prompted;
        next.telemetry_enabled = current.telemetry_enabled;
        current = next;
    });
    if (next.enable_tray) c.shell.update_tray(c.state.latest_snapshot->copy(), next);

    // A failed write keeps the new record in memory.
    if (Status s = save_user_settings(next); !s) return reply(CommandAnswer::error(s.error().message()));
    reply(CommandAnswer::null());
}

void get_telemetry_prompted(CommandContext& c, const CommandArgs&, Reply reply)
{
    const bool prompted = c.state.settings->with([](const UserSettings& s) { return s.telemetry_prompted; });
    reply(CommandAnswer::value(prompted ? "true" : "false"));
}

void set_telemetry_choice(CommandContext& c, const CommandArgs& args, Reply reply)
{
    auto enabled = args.get<bool>("set_telemetry_choice", "enabled");
    if (!enabled) return reply(CommandAnswer::error(enabled.error().message()));

    // Held across the write: the file never lags behind a later change.
    Status saved = c.state.settings->with([&](UserSettings& s) {
        s.telemetry_prompted = true;
        s.telemetry_enabled = *enabled;
        return save_user_settings(s);
    });
    if (!saved) return reply(CommandAnswer::error(saved.error().message()));
    reply(CommandAnswer::null());
}

void track_event(CommandContext& c, const CommandArgs& args, Reply reply)
{
    auto event = args.get<TelemetryEvent>("track_event", "event");
    if (!event) return reply(CommandAnswer::error(event.error().message()));
    send_telemetry_event(c.state.telemetry, std::move(*event));
    reply(CommandAnswer::null());
}

} // namespace velto::gui
