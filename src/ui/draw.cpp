/*
 * Builds one frame. draw_ui draws either the process view (ticker, table, status bar) or the
 * dashboard (ticker, a band holding the chart and the watchlist, the bottom strip, status bar),
 * then the open overlay over the whole screen. The overlay has to come last because it paints over
 * the view beneath it. frame_stamp reduces the parts of a frame that change with time alone to a
 * comparable value. kill_question_fits reuses the process view's own split, so its answer matches
 * the table draw_process_view would lay out.
 */
#include "ui/draw.hpp"

#include <algorithm>

#include "term/layout.hpp"
#include "ui/bottom_strip.hpp"
#include "ui/chart.hpp"
#include "ui/process_table.hpp"
#include "ui/status.hpp"
#include "ui/ticker.hpp"
#include "ui/update.hpp"
#include "ui/watchlist.hpp"

namespace velto::ui {
namespace {

using term::Constraint;
using Clock = std::chrono::system_clock;

// Ticker, process table, status bar.
std::array<term::Rect, 3> process_view_layout(term::Rect screen)
{
    // The table takes the rows between the one-row ticker and the one-row status bar.
    return term::split_vertical(screen, {Constraint::length(1), Constraint::min(10), Constraint::length(1)});
}

TableWindow draw_process_view(term::Buffer& frame, const model::State& state, Clock::time_point now)
{
    const auto [ticker, table, status] = process_view_layout(frame.area());
    draw_ticker(frame, ticker, state, now);
    // The window the table actually drew is passed back, so draw_ui can report the offset and the
    // visible rows to the state.
    const TableWindow window = draw_process_table(frame, table, state, now);
    draw_status_bar(frame, status, state.refresh_ms);
    return window;
}

void draw_dashboard(term::Buffer& frame, const model::State& state, Clock::time_point now)
{
    const auto [ticker, band, strip, status] = term::split_vertical(
        frame.area(), {Constraint::length(2), Constraint::min(10), Constraint::length(8), Constraint::length(1)});
    draw_ticker(frame, ticker, state, now);
    // The dashboard has no footer of its own for what the last key did.
    draw_status_bar(frame, status, state.refresh_ms, state.status_message.value_or(std::string()));
    // The frame's width decides, not the band's.
    const auto split = std::min<std::uint16_t>(state.split_pct, 100);
    // A frame of 99 columns or fewer puts the chart above the watchlist, half and half. A wider
    // frame puts them side by side, with split percent going to the chart.
    const auto [chart, watchlist] =
        frame.width() <= 99
            ? term::split_vertical(band, {Constraint::percentage(50), Constraint::percentage(50)})
            : term::split_horizontal(band, {Constraint::percentage(split),
                                            Constraint::percentage(static_cast<std::uint16_t>(100 - split))});
    draw_chart_panel(frame, chart, state);
    draw_watchlist(frame, watchlist, state);
    draw_bottom_strip(frame, strip, state);
}

} // namespace

FrameStamp frame_stamp(const model::State& state, Clock::time_point now)
{
    FrameStamp stamp;
    // Whole seconds since the epoch, so the clock alone changes the stamp at most once a second.
    stamp.clock_second = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    // Outside search mode cursor_on stays false, so the blink causes no redraws there.
    if (state.search_mode) stamp.cursor_on = search_cursor_on(now);
    // The value stays -1 while the update box is closed, so changes in the release check cause a
    // redraw only while the box is visible.
    if (state.overlay == model::Overlay::Update) stamp.update_state = static_cast<int>(state.update.kind);
    return stamp;
}

// Element 1 is the table's area in the same split that draw_process_view uses.
bool kill_question_fits(term::Rect screen) { return process_table_fits(process_view_layout(screen)[1]); }

DrawnFrame draw_ui(term::Buffer& frame, const model::State& state, Clock::time_point now)
{
    DrawnFrame drawn;
    if (state.show_processes) {
        const TableWindow window = draw_process_view(frame, state, now);
        // On the dashboard table_offset stays empty, which tells the state that no table was
        // drawn.
        drawn.table_offset = window.first;
        drawn.table_rows = window.rows;
    } else
        draw_dashboard(frame, state, now);
    switch (state.overlay) {
    case model::Overlay::None: break;
    case model::Overlay::Help: draw_help_overlay(frame, frame.area(), state.telemetry_enabled); break;
    case model::Overlay::About: draw_about_overlay(frame, frame.area()); break;
    case model::Overlay::Update: draw_update_box(frame, frame.area(), state.update); break;
    }
    return drawn;
}

} // namespace velto::ui
