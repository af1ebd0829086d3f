#include "ui/draw.hpp"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/version.hpp"
#include "term/block.hpp"
#include "term/layout.hpp"
#include "term/paragraph.hpp"
#include "term/sparkline.hpp"
#include "term/table.hpp"
#include "tui/rows.hpp"
#include "ui/bottom_strip.hpp"
#include "ui/format.hpp"
#include "ui/palette.hpp"
#include "ui/status.hpp"
#include "ui/ticker.hpp"
#include "ui/update.hpp"

// A plain frame until the full views are in: the ticker, status bar, bottom
// strip and boxes of the views, with a simple chart and process table, so
// every figure and every state the keys change shows.
namespace velto::ui {
namespace {

using term::Block;
using term::Constraint;
using term::Line;
using term::Paragraph;
using term::Rect;
using term::Span;
using term::Style;
using tui::App;

constexpr auto kBlinkPeriod = std::chrono::milliseconds(500);

Style fg(term::Color colour, bool bold = false)
{
    return bold ? Style{.fg = colour, .bold = true} : Style{.fg = colour};
}

Block panel(Line title, term::Color border = palette::BORDER)
{
    return Block{.borders = term::AllBorders,
                 .border_style = fg(border),
                 .style = Style{.bg = palette::BG},
                 .title = std::move(title)};
}

const char* filter_label(tui::ViewFilter filter)
{
    switch (filter) {
    case tui::ViewFilter::All: return "ALL";
    case tui::ViewFilter::Ai: return "AI";
    case tui::ViewFilter::Dev: return "DEV";
    case tui::ViewFilter::Watch: return "WATCH";
    }
    return "ALL";
}

const char* sort_label(tui::SortColumn column)
{
    switch (column) {
    case tui::SortColumn::Name: return "NAME";
    case tui::SortColumn::Pid: return "PID";
    case tui::SortColumn::Cpu: return "CPU%";
    case tui::SortColumn::Memory: return "MEM";
    case tui::SortColumn::Vram: return "VRAM";
    }
    return "MEM";
}

bool cursor_on(std::chrono::system_clock::time_point now)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    return ms.count() < 0 || (ms / kBlinkPeriod) % 2 == 0;
}

// From the frame's own instant, so the second shown is the one the main loop
// redraws for.
std::string clock_text(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

void draw_chart(term::Buffer& frame, Rect area, const App& app)
{
    const auto& h = app.history;
    const SparklineBuf* ring = &h.cpu_history;
    std::optional<std::uint64_t> top = 100;
    switch (app.chart_metric) {
    case tui::ChartMetric::Cpu: break;
    case tui::ChartMetric::Gpu: ring = &h.gpu_history; break;
    case tui::ChartMetric::Mem: ring = &h.mem_history; break;
    case tui::ChartMetric::Net:
        ring = &h.net_rx_history;
        top.reset();
        break;
    case tui::ChartMetric::Disk:
        ring = &h.disk_read_history;
        top.reset();
        break;
    }
    const std::string title = fmt::format(" {} {} · filter {} · split {}% ", tui::to_text(app.chart_metric),
                                          app.horizon ? "horizon" : "candles", filter_label(app.view_filter),
                                          app.split_pct);
    const Block block = panel(Line(title, fg(palette::TEXT, true)));
    block.render(area, frame);
    const auto values = ring->contiguous();
    const std::size_t shown = std::min<std::size_t>(values.size(), block.inner(area).width);
    term::Sparkline{.data = values.subspan(values.size() - shown), .max = top, .style = fg(palette::ACCENT)}.render(
        block.inner(area), frame);
}

// First visible row: the selection stays in the window.
std::size_t window_start(const App& app, std::size_t rows, std::size_t window)
{
    if (rows <= window) return 0;
    const std::size_t selected = std::min(app.selection.value_or(0), rows - 1);
    std::size_t first = app.scroll_offset;
    if (selected < first) first = selected;
    else if (selected >= first + window) first = selected - window + 1;
    return std::min(first, rows - window);
}

term::Row process_row(const ProcessStats& p, bool in_tree)
{
    return term::Row{.cells = {Line((in_tree ? "    " : "  ") + p.name,
                                    fg(p.is_ai_workload ? palette::PURPLE : palette::TEXT)),
                               Line(fmt::format("{:>7}", p.pid), fg(palette::DIM)),
                               Line(fmt::format("{:>7.1f}", p.cpu_percent), fg(palette::TEXT)),
                               Line(fmt::format("{:>9}", format_bytes(p.memory_bytes)), fg(palette::GOOD))}};
}

std::vector<term::Row> table_rows(const App& app)
{
    std::vector<term::Row> rows;
    if (!app.tree_view) {
        for (const ProcessStats* p : tui::filtered_rows(app)) rows.push_back(process_row(*p, false));
        return rows;
    }
    for (const tui::TreeRow& row : tui::tree_rows(app)) {
        if (const auto* p = std::get_if<const ProcessStats*>(&row)) {
            rows.push_back(process_row(**p, true));
            continue;
        }
        const auto& g = std::get<tui::ProcessGroupRow>(row);
        rows.push_back(term::Row{
            .cells = {Line(fmt::format("{}{} ({})", g.expanded ? "▾ " : "  ", g.group_name, g.member_count),
                           fg(palette::TEXT, true)),
                      Line("       ", fg(palette::DIM)),
                      Line(fmt::format("{:>7.1f}", g.cpu_sum), fg(palette::TEXT)),
                      Line(fmt::format("{:>9}", format_bytes(g.memory_sum)), fg(palette::GOOD))}});
    }
    return rows;
}

std::string kill_question(const tui::PendingKill& pending)
{
    if (const auto* single = std::get_if<tui::PendingKill::Single>(&pending.target))
        return fmt::format(" Kill {} (PID {})? ", single->process.process_name, single->process.process_id);
    const auto& entries = std::get<tui::PendingKill::List>(pending.target).entries;
    std::vector<std::string> names;
    for (const auto& e : entries)
        if (names.empty() || names.back() != e.process_name) names.push_back(e.process_name);
    std::string shown;
    for (std::size_t i = 0; i < std::min<std::size_t>(names.size(), 3); ++i)
        shown += (i ? ", " : "") + names[i];
    return fmt::format(" Kill {} processes ({}{})? ", entries.size(), shown, names.size() > 3 ? ", ..." : "");
}

void draw_kill_box(term::Buffer& frame, Rect area, const tui::PendingKill& pending)
{
    const std::string question = kill_question(pending);
    const auto width = static_cast<std::uint16_t>(std::min<std::size_t>(question.size() + 6, area.width));
    const Rect box{static_cast<std::uint16_t>(area.x + (area.width - width) / 2),
                   static_cast<std::uint16_t>(area.y + std::max(0, (area.height - 5) / 2)), width,
                   std::min<std::uint16_t>(5, area.height)};
    frame.reset_area(box);
    const bool single = std::holds_alternative<tui::PendingKill::Single>(pending.target);
    Paragraph{.lines = {Line(question, fg(palette::TEXT)),
                        Line({Span("  y ", fg(palette::CRIT, true)), Span("yes    ", fg(palette::MUTED)),
                              Span("any ", fg(palette::DIM, true)), Span("cancel", fg(palette::MUTED))})},
              .block = panel(Line(single ? " CONFIRM KILL " : " CONFIRM KILL ALL ", fg(palette::CRIT, true)),
                             palette::CRIT)}
        .render(box, frame);
}

void draw_processes(term::Buffer& frame, Rect area, const App& app, std::chrono::system_clock::time_point now)
{
    Line title{Span(" PROCESSES ", fg(palette::TEXT, true)),
               Span(fmt::format("[{}] ", filter_label(app.view_filter)), fg(palette::ACCENT)),
               Span(app.tree_view ? "TREE " : "FLAT ", fg(app.tree_view ? palette::GOOD : palette::DIM)),
               Span(fmt::format("sort: {} ", sort_label(app.sort_column)), fg(palette::DIM))};
    if (!app.search_query.empty() && !app.search_mode)
        title.spans.emplace_back(fmt::format(" /{} ", app.search_query), fg(palette::WARN));
    const Block block = panel(std::move(title));
    block.render(area, frame);
    Rect inner = block.inner(area);
    if (inner.height < 3) return;

    if (app.search_mode) {
        const std::size_t matches = tui::filtered_rows(app).size();
        Paragraph{.lines = {Line({Span(" / ", fg(palette::WARN, true)), Span(app.search_query, fg(palette::TEXT)),
                                  Span(cursor_on(now) ? "█" : " ", fg(palette::WARN)),
                                  Span(fmt::format("  ({} match{})", matches, matches == 1 ? "" : "es"),
                                       fg(palette::DIM))})}}
            .render({inner.x, inner.y, inner.width, 1}, frame);
        ++inner.y;
        --inner.height;
    }
    const Rect footer{inner.x, static_cast<std::uint16_t>(inner.y + inner.height - 1), inner.width, 1};
    const Rect table_area{inner.x, inner.y, inner.width, static_cast<std::uint16_t>(inner.height - 1)};

    std::vector<term::Row> rows = table_rows(app);
    if (rows.empty()) {
        const char* empty = app.snapshot.processes.empty() ? "Waiting for data..."
                            : app.search_query.empty()      ? "No matching processes"
                                                            : "No processes match search";
        frame.set_string(table_area.x, table_area.y, empty, fg(palette::DIM));
    } else {
        const std::size_t window = table_area.height > 0 ? table_area.height - 1u : 0u;
        const std::size_t first = window_start(app, rows.size(), window);
        std::vector<term::Row> visible(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                       rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), first + window)));
        std::optional<std::size_t> highlighted;
        if (app.selection && *app.selection >= first && *app.selection < first + visible.size())
            highlighted = *app.selection - first;
        term::Table{.header = term::Row{.cells = {Line("  NAME"), Line("    PID"), Line("   CPU%"), Line("      MEM")},
                                        .style = fg(palette::MUTED, true)},
                    .rows = std::move(visible),
                    .widths = {Constraint::min(20), Constraint::length(8), Constraint::length(8),
                               Constraint::length(10)},
                    .highlight_style = Style{.bg = palette::TRACK},
                    .selected = highlighted}
            .render(table_area, frame);
    }

    if (app.status_message) {
        const bool failed =
            app.status_message->starts_with("Failed") || app.status_message->find("failed") != std::string::npos;
        frame.set_string(footer.x, footer.y, *app.status_message, fg(failed ? palette::CRIT : palette::STATUS_OK));
    } else {
        frame.set_string(footer.x, footer.y,
                         app.search_mode ? " type to search  enter confirm  esc clear  del kill"
                                         : " / search  ↑↓ nav  del/x kill  X kill all  t tree  →← expand  tab sort  "
                                           "esc back",
                         fg(palette::DIM));
    }
    if (app.pending_kill) draw_kill_box(frame, area, *app.pending_kill);
}

void draw_update(term::Buffer& frame, const App& app)
{
    const tui::UpdateState state = app.update_checker.state();
    const auto box = [&](std::string_view title, term::Color colour, std::vector<Line> lines) {
        lines.emplace_back("");
        lines.emplace_back("press any key to close", fg(palette::DIM));
        draw_overlay(frame, frame.area(), {60, 18, title, colour, term::Alignment::Center, true}, std::move(lines));
    };
    using Kind = tui::UpdateState::Kind;
    switch (state.kind) {
    case Kind::Idle: box(" update ", palette::ACCENT, {Line(""), Line("Press u to check for updates.", fg(palette::MUTED))}); return;
    case Kind::Checking:
        box(" update — checking ", palette::ACCENT, {Line(""), Line("Querying GitHub…", fg(palette::MUTED))});
        return;
    case Kind::Failed:
        box(" update — error ", palette::CRIT,
            {Line(""), Line("Update check failed:", fg(palette::TEXT)), Line(""), Line(state.error, fg(palette::MUTED))});
        return;
    case Kind::Done:
        box(state.info.is_newer ? " update available " : " up to date ",
            state.info.is_newer ? palette::GOOD : palette::ACCENT, draw_update_overlay(state.info, state.info.is_newer));
        return;
    }
}

} // namespace

FrameStamp frame_stamp(const App& app, std::chrono::system_clock::time_point now)
{
    FrameStamp stamp;
    stamp.clock_second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (app.search_mode) stamp.cursor_on = cursor_on(now);
    if (app.show_update) stamp.update_state = static_cast<int>(app.update_checker.state().kind);
    return stamp;
}

void draw_ui(term::Buffer& frame, const App& app, std::chrono::system_clock::time_point now)
{
    auto [ticker, middle, status] = term::split_vertical(
        frame.area(), {Constraint::length(2), Constraint::min(1), Constraint::length(1)});
    draw_ticker(frame, ticker, app.snapshot, clock_text(now));
    if (app.show_processes) {
        draw_processes(frame, middle, app, now);
    } else {
        auto [chart, processes, strip] = term::split_vertical(
            middle, {Constraint::percentage(app.split_pct), Constraint::min(1), Constraint::length(8)});
        draw_chart(frame, chart, app);
        draw_processes(frame, processes, app, now);
        const auto& h = app.history;
        draw_bottom_strip(frame, strip, app.snapshot,
                          {h.cpu_history.contiguous(), h.mem_history.contiguous(), h.gpu_history.contiguous(),
                           h.net_rx_history.contiguous()});
    }
    draw_status_bar(frame, status, app.refresh_ms());
    if (app.show_help) draw_help_overlay(frame, frame.area(), app.telemetry_enabled);
    if (app.show_about) draw_about_overlay(frame, frame.area());
    if (app.show_update) draw_update(frame, app);
}

} // namespace velto::ui
