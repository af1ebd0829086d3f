/*
 * Carries the saved choices between the settings record and the state. apply_user_settings reads
 * them into the state at start. to_user_settings writes the current choices over a copy of the
 * loaded settings, so fields the state does not own keep their loaded values.
 */
#include "model/user_choices.hpp"

#include <algorithm>

namespace velto::model {

void apply_user_settings(State& state, const UserSettings& settings)
{
    state.chart_metric = chart_metric_from_text(settings.chart_tab);
    state.horizon = horizon_from_text(settings.chart_mode);
    state.sort_column = sort_column_from_text(settings.sort_column);
    state.sort_ascending = settings.sort_ascending;
    state.view_filter = view_filter_from_text(settings.category_filter);
    // Clamped to the 30..70 range the State field promises: a saved 90 becomes 70.
    state.split_pct = std::clamp<std::uint16_t>(settings.split_pct, 30, 70);
    state.telemetry_enabled = settings.telemetry_enabled;
}

UserSettings to_user_settings(const State& state, const UserSettings& loaded)
{
    UserSettings saved = loaded;
    saved.chart_tab = to_text(state.chart_metric);
    saved.chart_mode = chart_mode_text(state.horizon);
    saved.sort_column = to_text(state.sort_column);
    saved.sort_ascending = state.sort_ascending;
    saved.category_filter = to_text(state.view_filter);
    saved.split_pct = state.split_pct;
    // Written back although apply_user_settings never reads it; the State constructor takes the
    // interval instead.
    saved.refresh_ms = state.refresh_ms;
    saved.telemetry_enabled = state.telemetry_enabled;
    return saved;
}

} // namespace velto::model
