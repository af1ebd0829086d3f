#include "tui/app.hpp"

#include <algorithm>

#include "platform/host.hpp"

namespace velto::tui {

App::App(Config configuration_in, HistoryRings history_in, TelemetryClient telemetry_client_in,
         SharedInterval refresh_interval_in)
    : model::State(std::move(history_in), refresh_interval_in->load()), configuration(std::move(configuration_in)),
      refresh_interval(std::move(refresh_interval_in)), telemetry_client(std::move(telemetry_client_in))
{
    snapshot.hostname = platform::host_name().value_or("");
}

void set_refresh_ms(App& app, std::uint64_t refresh_ms)
{
    app.refresh_ms = refresh_ms;
    app.refresh_interval->store(refresh_ms);
}

void apply_user_settings(App& app, const UserSettings& settings)
{
    app.chart_metric = model::chart_metric_from_text(settings.chart_tab);
    app.horizon = model::horizon_from_text(settings.chart_mode);
    app.sort_column = model::sort_column_from_text(settings.sort_column);
    app.sort_ascending = settings.sort_ascending;
    app.view_filter = model::view_filter_from_text(settings.category_filter);
    app.split_pct = std::clamp<std::uint16_t>(settings.split_pct, 30, 70);
    app.telemetry_enabled = settings.telemetry_enabled;
}

UserSettings to_user_settings(const App& app, const UserSettings& loaded)
{
    UserSettings saved = loaded;
    saved.chart_tab = to_text(app.chart_metric);
    saved.chart_mode = model::chart_mode_text(app.horizon);
    saved.sort_column = to_text(app.sort_column);
    saved.sort_ascending = app.sort_ascending;
    saved.category_filter = to_text(app.view_filter);
    saved.split_pct = app.split_pct;
    saved.refresh_ms = app.refresh_interval->load();
    saved.telemetry_enabled = app.telemetry_enabled;
    return saved;
}

} // namespace velto::tui
