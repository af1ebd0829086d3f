/*
 * Turns each key the user presses into a change of App state. handle_key lets pasted text reach
 * only the search field, then offers the key to an open overlay, a pending kill question and
 * search mode, in that order. Only after that is the key named as a BoundKey, looked up in the
 * model's table for the current view, and its action performed by carry_out. Actions that change
 * the row set, the filter or the view reset or carry the selection so that it points at a visible
 * row.
 */
#include "tui/keys.hpp"

#include <algorithm>

#include "core/unicode.hpp"
#include "model/rows.hpp"
#include "tui/kill.hpp"
#include "tui/snapshot_file.hpp"

namespace velto::tui {
namespace {

using term::Key;
using term::KeyCode;

bool is_char(const Key& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c; }

// Used when the set of rows changes under the user: in the process view the top row is
// highlighted, on the dashboard nothing is, and any kept ended row is dropped.
void reset_selection(App& app)
{
    app.ended_selection.reset();
    app.selection = app.show_processes ? std::optional<std::size_t>(0) : std::nullopt;
    app.scroll_offset = 0;
}

// Unlike reset_selection, this highlights row 0 even on the dashboard.
void select_top(App& app)
{
    app.ended_selection.reset();
    app.selection = 0;
    app.scroll_offset = 0;
}

// A page: as many rows as the process table showed, at least one.
int page_step(const App& app) { return static_cast<int>(std::clamp<std::size_t>(app.table_rows, 1, 1 << 20)); }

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
    forget_ended_row(app);
    // The identity is read before the column changes, because re-sorting moves rows;
    // follow_selection then puts the highlight back on the same process at its new index.
    const std::optional<model::RowIdentity> selected = selected_row(app);
    app.sort_column = next_sort_column(app.sort_column);
    sort_processes(app);
    follow_selection(app, selected);
}

void handle_help(App& app, const Key& key)
{
    // T toggles telemetry only while the help shows that choice; any other key, and T when the
    // choice is not shown, closes the help.
    if (is_char(key, U'T') && app.help_shows_telemetry)
        app.telemetry_enabled = !app.telemetry_enabled;
    else
        app.overlay = Overlay::None;
}

void handle_search(App& app, const Key& key)
{
    switch (key.code) {
    case KeyCode::Backspace:
        // Every edit of the query changes which rows match, so the highlight returns to the top.
        pop_back_utf8(app.search_query);
        reset_selection(app);
        return;
    case KeyCode::Char:
        append_utf8(app.search_query, key.ch);
        reset_selection(app);
        return;
    // Enter ends typing but keeps the query narrowing the rows; Esc below also drops the query.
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

// The status bar offers "/", "x" and "t" everywhere: from the dashboard they
// open the process view and act there.
void open_process_view_from_dashboard(App& app)
{
    if (!app.show_processes) open_process_view(app);
}

void carry_out(App& app, model::Action action)
{
    using enum model::Action;
    switch (action) {
    case Quit: app.quit = true; return;
    case CycleSort: cycle_sort(app); return;
    case OpenProcessView: open_process_view(app); return;
    case MoveUp: move_selection(app, -1); return;
    case MoveDown: move_selection(app, +1); return;
    case PageUp: move_selection(app, -page_step(app)); return;
    case PageDown: move_selection(app, page_step(app)); return;
    case SelectFirst: select_top(app); return;
    case SelectLast:
        forget_ended_row(app);
        // With 12 visible rows the last is index 11; with none, the selection stays as it was.
        if (const std::size_t count = visible_row_count(app); count > 0) app.selection = count - 1;
        return;
    case Search:
        open_process_view_from_dashboard(app);
        app.search_mode = true;
        return;
    case KillSelected:
        // From the dashboard the selection was not on screen: show it, and
        // let the next key ask.
        if (!app.show_processes) {
            open_process_view(app);
            return;
        }
        request_kill_selected(app);
        return;
    case KillMatching: request_kill_matching(app); return;
    // From the dashboard this key always opens the tree view rather than toggling it; either way
    // the highlight goes to the top row.
    case ToggleTree:
        forget_ended_row(app);
        if (app.show_processes) {
            app.tree_view = !app.tree_view;
        } else {
            open_process_view(app);
            app.tree_view = true;
        }
        select_top(app);
        return;
    case Expand:
        // Groups exist only in the tree view, so these keys do nothing elsewhere.
        if (!app.tree_view) return;
        forget_ended_row(app);
        set_group_expanded(app, true);
        return;
    case Collapse:
        if (!app.tree_view) return;
        forget_ended_row(app);
        set_group_expanded(app, false);
        return;
    case ChartCpu: set_chart(app, ChartMetric::Cpu); return;
    case ChartGpu: set_chart(app, ChartMetric::Gpu); return;
    case ChartMem: set_chart(app, ChartMetric::Mem); return;
    case ChartNet: set_chart(app, ChartMetric::Net); return;
    case ChartDisk: set_chart(app, ChartMetric::Disk); return;
    case FilterAll: set_filter(app, ViewFilter::All); return;
    case FilterAi: set_filter(app, ViewFilter::Ai); return;
    case FilterDev: set_filter(app, ViewFilter::Dev); return;
    case FilterWatch: set_filter(app, ViewFilter::Watch); return;
    case Back:
        // From a searched process view, Back takes two steps: the first clears the query and
        // highlights the top row, and the next returns to the dashboard.
        if (app.show_processes && !app.search_query.empty()) {
            app.search_query.clear();
            select_top(app);
            return;
        }
        forget_ended_row(app);
        app.show_processes = false;
        send(app, TelemetryEvent::PanelSwitch{"dashboard"});
        return;
    case Faster:
        // With the step of 100, an interval of 250 becomes 150; at 100 or below nothing changes.
        if (app.refresh_ms > kRefreshStepMs) set_refresh_ms(app, app.refresh_ms - kRefreshStepMs);
        return;
    // For example, 4950 and 7000 both become 5000, and 1200 becomes 1300.
    case Slower:
        // At most the upper bound, also from a larger configured start value.
        set_refresh_ms(app, app.refresh_ms >= kRefreshMaxMs - kRefreshStepMs ? kRefreshMaxMs
                                                                             : app.refresh_ms + kRefreshStepMs);
        return;
    // Narrowing by 5 stops at 30: 33 gives 30, and a value under 5 also lands on 30 instead of
    // wrapping around.
    case NarrowerChart: app.split_pct = std::max<std::uint16_t>(app.split_pct >= 5 ? app.split_pct - 5 : 0, 30); return;
    // Widening stops at 70: 68 gives 70.
    case WiderChart: app.split_pct = std::min<std::uint16_t>(app.split_pct + 5, 70); return;
    case ToggleHorizon:
        app.horizon = !app.horizon;
        send(app, TelemetryEvent::ChartModeToggle{model::chart_mode_text(app.horizon)});
        return;
    case SaveSnapshot: app.status_message = save_snapshot_told(app.snapshot); return;
    case CheckUpdates:
        // The overlay opens before the check starts, and any key closes it again through
        // handle_key.
        app.overlay = Overlay::Update;
        start_update_check(app.update_checker);
        return;
    case About: app.overlay = Overlay::About; return;
    case Help: app.overlay = Overlay::Help; return;
    }
}

} // namespace

// Printable keys carry their code point with no name, and named keys carry 0 as the character; any
// other key code gives nothing.
std::optional<model::BoundKey> bound_key(const Key& key)
{
    using model::NamedKey;
    switch (key.code) {
    case KeyCode::Char: return model::BoundKey{key.ch, NamedKey::None};
    case KeyCode::Tab: return model::BoundKey{0, NamedKey::Tab};
    case KeyCode::Esc: return model::BoundKey{0, NamedKey::Esc};
    case KeyCode::Enter: return model::BoundKey{0, NamedKey::Enter};
    case KeyCode::Up: return model::BoundKey{0, NamedKey::Up};
    case KeyCode::Down: return model::BoundKey{0, NamedKey::Down};
    case KeyCode::Left: return model::BoundKey{0, NamedKey::Left};
    case KeyCode::Right: return model::BoundKey{0, NamedKey::Right};
    case KeyCode::Home: return model::BoundKey{0, NamedKey::Home};
    case KeyCode::End: return model::BoundKey{0, NamedKey::End};
    case KeyCode::PageUp: return model::BoundKey{0, NamedKey::PageUp};
    case KeyCode::PageDown: return model::BoundKey{0, NamedKey::PageDown};
    case KeyCode::Delete: return model::BoundKey{0, NamedKey::Delete};
    default: return std::nullopt;
    }
}

const model::Binding* find_binding(const Key& key, bool process_view)
{
    const std::optional<model::BoundKey> bound = bound_key(key);
    // A key that bound_key cannot name reaches no binding.
    return bound ? model::find_binding(*bound, process_view) : nullptr;
}

void handle_key(App& app, const Key& key)
{
    // Pasted text is text for the search field and nothing else: not a
    // command, not an answer, not a key that closes a box.
    if (key.pasted) {
        // Pasted keys reach the search field only while no overlay or kill question is open, and
        // pasted keys that are not characters are always dropped.
        if (app.overlay == Overlay::None && !app.pending_kill && app.search_mode && key.code == KeyCode::Char) {
            app.status_message.reset();
            handle_search(app, key);
        }
        return;
    }
    switch (app.overlay) {
    case Overlay::None: break;
    case Overlay::Help: handle_help(app, key); return;
    // Any key closes the About and update overlays and does nothing else.
    case Overlay::About:
    case Overlay::Update: app.overlay = Overlay::None; return;
    }
    if (app.pending_kill) {
        // Only y or Y confirms; any other key cancels the question and is used for nothing more.
        if (is_char(key, U'y') || is_char(key, U'Y'))
            confirm_pending_kill(app);
        else
            app.pending_kill.reset();
        return;
    }
    // A new key clears the previous message, so a kill or save result stays on the status line
    // until the next key that gets this far.
    app.status_message.reset();
    if (app.search_mode) {
        // Typed, Ctrl+C types "c" like any key with Ctrl; out of a paste it
        // is no letter of the text.
        if (!key.in_paste) handle_search(app, key);
    } else if (const model::Binding* binding = find_binding(key, app.show_processes)) {
        carry_out(app, binding->action);
    }
}

} // namespace velto::tui
