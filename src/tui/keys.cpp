#include "tui/keys.hpp"

#include <algorithm>

#include "core/unicode.hpp"
#include "tui/kill.hpp"
#include "model/rows.hpp"
#include "tui/snapshot_file.hpp"

namespace velto::tui {
namespace {

using term::Key;
using term::KeyCode;

bool is_char(const Key& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c; }

void reset_selection(App& app)
{
    app.selection = app.show_processes ? std::optional<std::size_t>(0) : std::nullopt;
    app.scroll_offset = 0;
}

void select_top(App& app)
{
    app.selection = 0;
    app.scroll_offset = 0;
}

void send(App& app, TelemetryEvent event) { app.telemetry_client.send(std::move(event)); }

void set_filter(App& app, ViewFilter filter)
{
    app.view_filter = filter;
    reset_selection(app);
    send(app, TelemetryEvent::FilterChange{to_text(filter)});
}

void set_chart(App& app, ChartMetric metric)
{
    app.chart_metric = metric;
    send(app, TelemetryEvent::TabSwitch{to_text(metric)});
}

void cycle_sort(App& app)
{
    const std::optional<model::RowIdentity> selected = selected_row(app);
    app.sort_column = next_sort_column(app.sort_column);
    sort_processes(app);
    follow_selection(app, selected);
}

void handle_help(App& app, const Key& key)
{
    if (is_char(key, U'T'))
        app.telemetry_enabled = !app.telemetry_enabled;
    else
        app.overlay = Overlay::None;
}

void handle_search(App& app, const Key& key)
{
    switch (key.code) {
    case KeyCode::Backspace:
        pop_back_utf8(app.search_query);
        reset_selection(app);
        return;
    case KeyCode::Char:
        append_utf8(app.search_query, key.ch);
        reset_selection(app);
        return;
    case KeyCode::Enter: app.search_mode = false; return;
    case KeyCode::Esc:
        app.search_query.clear();
        app.search_mode = false;
        reset_selection(app);
        return;
    case KeyCode::Up: move_selection(app, -1); return;
    case KeyCode::Down: move_selection(app, +1); return;
    case KeyCode::Delete: request_kill_selected(app); return;
    default: return;
    }
}

void open_process_view(App& app)
{
    app.show_processes = true;
    if (!app.selection && !app.snapshot.processes.empty()) app.selection = 0;
    send(app, TelemetryEvent::PanelSwitch{"processes"});
}

void handle_dashboard(App& app, const Key& key)
{
    if (key.code == KeyCode::Tab) {
        cycle_sort(app);
        return;
    }
    if (key.code == KeyCode::Esc) {
        app.show_processes = false;
        send(app, TelemetryEvent::PanelSwitch{"dashboard"});
        return;
    }
    if (key.code != KeyCode::Char) return;
    switch (key.ch) {
    case U'+':
    case U'=': {
        if (app.refresh_ms > kRefreshStepMs) set_refresh_ms(app, app.refresh_ms - kRefreshStepMs);
        return;
    }
    case U'-': {
        // At most the upper bound, also from a larger configured start value.
        set_refresh_ms(app, app.refresh_ms >= kRefreshMaxMs - kRefreshStepMs ? kRefreshMaxMs
                                                                             : app.refresh_ms + kRefreshStepMs);
        return;
    }
    case U'1': set_filter(app, ViewFilter::All); return;
    case U'2': set_filter(app, ViewFilter::Ai); return;
    case U'3': set_filter(app, ViewFilter::Dev); return;
    case U'4': set_filter(app, ViewFilter::Watch); return;
    case U'?': app.overlay = Overlay::Help; return;
    case U'[': app.split_pct = std::max<std::uint16_t>(app.split_pct >= 5 ? app.split_pct - 5 : 0, 30); return;
    case U']': app.split_pct = std::min<std::uint16_t>(app.split_pct + 5, 70); return;
    case U'a': app.overlay = Overlay::About; return;
    case U'c': set_chart(app, ChartMetric::Cpu); return;
    case U'g': set_chart(app, ChartMetric::Gpu); return;
    case U'm': set_chart(app, ChartMetric::Mem); return;
    case U'n': set_chart(app, ChartMetric::Net); return;
    case U'd': set_chart(app, ChartMetric::Disk); return;
    case U'h':
        app.horizon = !app.horizon;
        send(app, TelemetryEvent::ChartModeToggle{app.horizon ? "horizon" : "default"});
        return;
    case U'p': open_process_view(app); return;
    // The status bar offers these everywhere: from here they open the
    // process view and act there.
    case U'/':
        open_process_view(app);
        app.search_mode = true;
        return;
    case U'x':
        open_process_view(app);
        request_kill_selected(app);
        return;
    case U't':
        open_process_view(app);
        app.tree_view = true;
        select_top(app);
        return;
    case U'q': app.quit = true; return;
    case U's': save_snapshot(app.snapshot); return;
    case U'u':
        app.overlay = Overlay::Update;
        start_update_check(app.update_checker);
        return;
    default: return;
    }
}

void handle_process_view(App& app, const Key& key)
{
    switch (key.code) {
    case KeyCode::Enter:
    case KeyCode::Right:
        if (app.tree_view) set_group_expanded(app, true);
        return;
    case KeyCode::Left:
        if (app.tree_view) set_group_expanded(app, false);
        return;
    case KeyCode::Up: move_selection(app, -1); return;
    case KeyCode::Down: move_selection(app, +1); return;
    case KeyCode::Home: select_top(app); return;
    case KeyCode::End:
        if (const std::size_t count = visible_row_count(app); count > 0) app.selection = count - 1;
        return;
    case KeyCode::Delete: request_kill_selected(app); return;
    case KeyCode::Esc:
        if (!app.search_query.empty()) {
            app.search_query.clear();
            select_top(app);
            return;
        }
        handle_dashboard(app, key);
        return;
    case KeyCode::Tab: handle_dashboard(app, key); return;
    case KeyCode::Char: break;
    default: return;
    }
    switch (key.ch) {
    case U'k': move_selection(app, -1); return;
    case U'j': move_selection(app, +1); return;
    case U'x': request_kill_selected(app); return;
    case U'X': request_kill_matching(app); return;
    case U'/': app.search_mode = true; return;
    case U't':
        app.tree_view = !app.tree_view;
        select_top(app);
        return;
    default: handle_dashboard(app, key); return;
    }
}

} // namespace

void handle_key(App& app, const Key& key)
{
    switch (app.overlay) {
    case Overlay::None: break;
    case Overlay::Help: handle_help(app, key); return;
    case Overlay::About:
    case Overlay::Update: app.overlay = Overlay::None; return;
    }
    if (app.pending_kill) {
        if (is_char(key, U'y') || is_char(key, U'Y'))
            confirm_pending_kill(app);
        else
            app.pending_kill.reset();
        return;
    }
    app.status_message.reset();
    if (app.search_mode)
        handle_search(app, key);
    else if (app.show_processes)
        handle_process_view(app, key);
    else
        handle_dashboard(app, key);
}

} // namespace velto::tui
