/*
 * Draws the process panel: a header with sort tabs, a row of view-filter tabs, a table of the
 * processes that pass the filter, and a block of plugin statuses at the bottom. draw_watchlist
 * splits the panel's inner area into those four parts and hands each one to its helper. All the
 * helpers read the one model::State, chiefly its snapshot. category_look and plugin_look turn a
 * process category or plugin state into a marker, colours and a note, and the filter tabs use the
 * same glyphs and colours as the rows they keep. When the panel is too small, it shows only a hint
 * naming the key that brings up the processes.
 */
#include "ui/watchlist.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/unicode.hpp"
#include "model/rows.hpp"
#include "term/block.hpp"
#include "term/layout.hpp"
#include "term/table.hpp"
#include "term/text_width.hpp"
#include "ui/format.hpp"
#include "ui/palette.hpp"
#include "ui/process_labels.hpp"

namespace velto::ui {
namespace {

using model::SortColumn;
using model::ViewFilter;
using term::Color;
using term::Constraint;
using term::Line;
using term::Rect;
using term::Span;
using term::Style;

// Width of the LABEL column, and the length that plugin labels are fitted to.
constexpr std::uint16_t kWatchlistLabelWidth = 12;

struct CategoryLook {
    const char* marker;
    Color name;
    std::optional<Color> row_background;
};

// Each marker is a glyph and a space, the two cells draw_rows takes from the name column. Dev rows
// get the panel's own background, so only AI and watched rows stand out. Uncategorised rows set no
// background and keep the table's.
CategoryLook category_look(ProcessCategory category)
{
    switch (category) {
    case ProcessCategory::Ai: return {"● ", palette::PURPLE, palette::TRACK};
    case ProcessCategory::Dev: return {"■ ", palette::BLUE, palette::BG};
    case ProcessCategory::Watch: return {"★ ", palette::WARN, palette::TRACK};
    case ProcessCategory::None: break;
    }
    return {"  ", palette::TEXT, std::nullopt};
}

struct PluginLook {
    const char* icon;
    Color color;
    const char* note; // "" for none
};

// Slowness turns a starting or running plugin to the warning colour and replaces its note, while
// unhealthy and crashed plugins ignore it. A state not listed here falls through to a dim hollow
// icon with no note.
PluginLook plugin_look(const PluginStatus& plugin)
{
    switch (plugin.state) {
    case PluginState::Starting:
        if (plugin.slow) return {"○", palette::WARN, "  slow"};
        return {"○", palette::DIM, "  starting..."};
    case PluginState::Running:
        if (plugin.slow) return {"●", palette::WARN, "  slow"};
        return {"●", palette::STATUS_OK, ""};
    case PluginState::Unhealthy: return {"●", palette::WARN, "  unhealthy"};
    case PluginState::Crashed: return {"●", palette::CRIT, "  crashed"};
    }
    return {"○", palette::DIM, ""};
}

// Compared exactly: "Warn" is any other word.
Color style_word_color(std::string_view style)
{
    if (style == "dim") return palette::DIM;
    if (style == "warn") return palette::WARN;
    if (style == "error") return palette::CRIT;
    if (style == "accent") return palette::ACCENT;
    // Any other word, including an empty one, is muted.
    return palette::MUTED;
}

void draw_line(term::Buffer& buffer, const Rect& row, const Line& line)
{
    // Empty rows are skipped. Otherwise the line is clipped to the row's width.
    if (!row.empty()) buffer.set_line(row.x, row.y, line, row.width);
}

Line header_row(SortColumn sort, std::uint16_t width)
{
    Line line;
    line.spans.emplace_back(" PROCESSES ", Style{.fg = palette::MUTED, .bold = true});
    // The padding, 29 cells fewer than the width, pushes the sort tabs toward the right edge. At
    // 29 cells or fewer no padding is added and the tabs follow the title directly. Example: a
    // width of 60 gives 31 blanks.
    if (width > 29) line.spans.emplace_back(std::string(width - 29u, ' '));
    constexpr std::pair<const char*, SortColumn> tabs[] = {
        {"CPU", SortColumn::Cpu}, {"MEM", SortColumn::Memory}, {"VRAM", SortColumn::Vram}};
    for (const auto& [label, column] : tabs) {
        // The active column is bracketed in accent, and the others are padded with spaces to the
        // same width, so the tabs do not shift when the sort changes.
        if (column == sort)
            line.spans.emplace_back(std::string("[") + label + "]", Style{.fg = palette::ACCENT, .bold = true});
        else
            line.spans.emplace_back(std::string(" ") + label + " ", Style{.fg = palette::DIM});
    }
    return line;
}

Line tabs_row(ViewFilter filter, SortColumn sort)
{
    struct Tab {
        const char* text;
        ViewFilter filter;
        Color color;
    };
    // The markers and colours match category_look's, so a filter tab and the rows it keeps share a
    // glyph and colour.
    constexpr Tab tabs[] = {{" ALL ", ViewFilter::All, palette::ACCENT},
                            {" ● AI ", ViewFilter::Ai, palette::PURPLE},
                            {" ■ DEV ", ViewFilter::Dev, palette::BLUE},
                            {" ★ WATCH ", ViewFilter::Watch, palette::WARN}};
    Line line;
    for (const Tab& tab : tabs) {
        if (tab.filter == filter)
            line.spans.emplace_back(tab.text, Style{.fg = tab.color, .bold = true});
        else
            line.spans.emplace_back(tab.text, Style{.fg = palette::DIM});
    }
    line.spans.emplace_back("  ");
    line.spans.emplace_back(std::string("sort:") + sort_label(sort), Style{.fg = palette::DIM});
    return line;
}

Color cpu_color(float cpu)
{
    // The tests are strictly greater than, so 20.0 stays a warning, 12.0 stays muted and 20.1 is
    // critical.
    if (cpu > 20.0f) return palette::CRIT;
    if (cpu > 12.0f) return palette::WARN;
    return palette::MUTED;
}

void draw_rows(term::Buffer& buffer, const Rect& area, const model::State& state)
{
    const Snapshot& snapshot = state.snapshot;
    std::vector<const ProcessStats*> shown;
    // One row goes to the table header. Processes are kept in snapshot order, and the scan stops
    // once room rows are collected. Example: a height of 10 shows at most 9 processes.
    const std::size_t room = area.height > 1 ? area.height - 1u : 0;
    for (const ProcessStats& p : snapshot.processes) {
        if (shown.size() >= room) break;
        if (model::passes_view_filter(state.view_filter, p.category)) shown.push_back(&p);
    }
    // An empty snapshot means no processes have arrived yet. A non-empty one means the view filter
    // kept none of those scanned.
    if (shown.empty()) {
        draw_line(buffer, area,
                  Line(snapshot.processes.empty() ? "Waiting for data..." : "No matching processes",
                       Style{.fg = palette::DIM}));
        return;
    }

    const bool vram = vram_column_shown(snapshot);
    const bool label = label_column_shown(snapshot);

    term::Table table;
    const Style header{.fg = palette::DIM};
    table.header =
        term::Row{.cells = {Line("  NAME", header), Line("PID", header), Line("CPU%", header), Line("MEM", header)}};
    std::vector<std::uint16_t> fixed = {6, 5, 6};
    if (vram) {
        table.header->cells.emplace_back("VRAM", header);
        fixed.push_back(6);
    }
    table.header->cells.emplace_back("");
    fixed.push_back(8);
    if (label) {
        table.header->cells.emplace_back("LABEL", header);
        fixed.push_back(kWatchlistLabelWidth);
    }
    // Each row below must add its cells in this same order and under the same vram and label
    // conditions, so that its cells line up with these headers and widths.
    table.widths = name_first_widths(area.width, 10, fixed);
    // What the name column leaves after the category mark.
    const std::size_t name_room = table.widths.front().value > 2 ? table.widths.front().value - 2u : 0;

    table.rows.reserve(shown.size());
    for (const ProcessStats* p : shown) {
        const CategoryLook look = category_look(p->category);
        term::Row row;
        row.cells.reserve(6);
        // Together, the marker and the fitted name fill the name column.
        row.cells.emplace_back(look.marker + fit_name(p->name, name_room), Style{.fg = look.name});
        row.cells.emplace_back(pad_left(std::to_string(p->pid), 5), Style{.fg = palette::DIM});
        // The first sample has nothing to measure CPU time against.
        if (snapshot.cpu.sampled)
            row.cells.emplace_back(pad_left(format_fixed(p->cpu_percent, 1), 4),
                                   Style{.fg = cpu_color(p->cpu_percent)});
        else
            row.cells.emplace_back("wait", Style{.fg = palette::DIM});
        row.cells.emplace_back(pad_left(format_bytes_short(p->memory_bytes), 5), Style{.fg = palette::GOOD});
        if (vram) {
            // A process with no VRAM figure shows a dash, so the column stays aligned for the
            // processes that have one.
            if (p->vram_bytes)
                row.cells.emplace_back(pad_left(format_bytes_short(*p->vram_bytes), 5), Style{.fg = palette::VIOLET});
            else
                row.cells.emplace_back(pad_left("—", 5), Style{.fg = palette::DIM});
        }
        const AiStateLook ai = ai_state_look(p->ai_state);
        // With no colour, the AI state cell keeps the row's default style.
        row.cells.emplace_back(ai.text, ai.color ? Style{.fg = *ai.color} : Style{});
        if (label)
            row.cells.emplace_back(fit_name(p->plugin_label.value_or(""), kWatchlistLabelWidth),
                                   Style{.fg = palette::MUTED});
        // Set on the row's style, so the category background covers the whole row and not a single
        // cell.
        if (look.row_background) row.style.bg = look.row_background;
        table.rows.push_back(std::move(row));
    }
    table.render(area, buffer);
}

Line plugin_line(const PluginStatus& plugin)
{
    const PluginLook look = plugin_look(plugin);
    Line line;
    line.spans.emplace_back(std::string(look.icon) + " ", Style{.fg = look.color});
    line.spans.emplace_back(to_upper_full(plugin.display_name), Style{.fg = palette::MUTED, .bold = true});
    // Only the first two entries of the first panel go into the one-line summary. A plugin with no
    // response or no panels shows just its icon, name and note.
    if (plugin.response && !plugin.response->panels.empty()) {
        const std::vector<PanelEntry>& content = plugin.response->panels.front().content;
        for (std::size_t i = 0; i < content.size() && i < 2; ++i) {
            line.spans.emplace_back("  ");
            line.spans.emplace_back(std::string_view(content[i].value),
                                    Style{.fg = style_word_color(content[i].style)});
        }
    }
    // An empty note, as for a healthy running plugin, adds nothing.
    if (*look.note) line.spans.emplace_back(look.note, Style{.fg = look.color});
    return line;
}

void draw_plugins(term::Buffer& buffer, const Rect& area, const std::vector<PluginStatus>& plugins)
{
    const term::Block block{.borders = term::BorderTop,
                            .border_style = {.fg = palette::SEPARATOR},
                            .style = {.bg = palette::BG_DEEP},
                            .title = Line(" PLUGINS ", Style{.fg = palette::DIM})};
    // The top border carries the PLUGINS title, so the listing starts one row lower, at inner.
    block.render(area, buffer);
    const Rect inner = block.inner(area);
    if (inner.empty()) return;
    if (plugins.empty()) {
        draw_line(buffer, inner, Line("No plugins connected", Style{.fg = palette::DIM}));
        return;
    }
    // When not all of them fit, the last row says how many more there are.
    const std::size_t rows = inner.height;
    // Example: seven plugins in five rows list four and end with "+3 more", while five plugins in
    // five rows are all listed with no summary row. inner is not empty here, so rows - 1 cannot
    // wrap.
    const std::size_t listed = plugins.size() <= rows ? plugins.size() : rows - 1;
    for (std::size_t i = 0; i < listed; ++i)
        draw_line(buffer, {inner.x, static_cast<std::uint16_t>(inner.y + i), inner.width, 1}, plugin_line(plugins[i]));
    if (listed < plugins.size())
        draw_line(buffer, {inner.x, static_cast<std::uint16_t>(inner.y + listed), inner.width, 1},
                  Line("+" + std::to_string(plugins.size() - listed) + " more", Style{.fg = palette::DIM}));
}

} // namespace

void draw_watchlist(term::Buffer& buffer, Rect area, const model::State& state)
{
    // Clipping to the buffer keeps the border and every split inside it.
    area = area.intersection(buffer.area());
    const term::Block panel{
        .borders = term::AllBorders, .border_style = {.fg = palette::BORDER}, .style = {.bg = palette::BG}};
    panel.render(area, buffer);
    const Rect inner = area.inner(1);
    // Below 25 x 6 inside the border, the header, the tabs and the table's minimum of four rows
    // cannot all fit, so only the hint is drawn.
    if (inner.width < 25 || inner.height < 6) {
        // Too small for its rows: say what shows them.
        if (!inner.empty())
            buffer.set_line(inner.x, inner.y, Line("Press p for the processes", Style{.fg = palette::DIM}),
                            inner.width);
        return;
    }

    const std::vector<PluginStatus>& plugins = state.snapshot.plugins;
    // An empty list still needs two rows, its top border and the "No plugins connected" line.
    // Otherwise it takes one row per plugin plus the border, up to 6, beyond which draw_plugins
    // sums up the rest.
    const auto plugin_rows =
        static_cast<std::uint16_t>(plugins.empty() ? 2 : std::min<std::size_t>(plugins.size() + 1, 6));
    // The table takes whatever the header, the tabs and the plugin block leave, with a minimum of
    // 4 rows.
    const auto [header, tabs, table, plugin_area] = term::split_vertical(
        inner, {Constraint::length(1), Constraint::length(1), Constraint::min(4), Constraint::length(plugin_rows)});

    draw_line(buffer, header, header_row(state.sort_column, header.width));
    draw_line(buffer, tabs, tabs_row(state.view_filter, state.sort_column));
    draw_rows(buffer, table, state);
    draw_plugins(buffer, plugin_area, plugins);
}

} // namespace velto::ui
