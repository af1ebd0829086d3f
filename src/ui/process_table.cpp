/*
 * Draws the process panel into a terminal buffer from the model state: a bordered panel titled
 * with the filter, view and sort, an optional search line, a scrolled table of flat or tree rows,
 * a footer, and, while a kill awaits confirmation, a box over the panel. draw_process_table takes
 * its rows from the model's row lists, chooses the optional columns from the snapshot, and works
 * out the first visible row from the selection and the state's scroll offset. It returns that
 * first row and the window's size so the caller can keep them as the next scroll offset and page
 * length. The helpers in the anonymous namespace each build one line, cell or row and hold no
 * state of their own.
 */
#include "ui/process_table.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "model/rows.hpp"
#include "term/block.hpp"
#include "term/table.hpp"
#include "term/text_width.hpp"
#include "ui/format.hpp"
#include "ui/palette.hpp"
#include "ui/process_labels.hpp"

namespace velto::ui {
namespace {

using term::Color;
using term::Line;
using term::Rect;
using term::Span;
using term::Style;

constexpr Style kDim{.fg = palette::DIM};

Line title(const model::State& state)
{
    Line line;
    line.spans.emplace_back(" PROCESSES ", Style{.fg = palette::TEXT, .bold = true});
    line.spans.emplace_back(std::string("[") + filter_label(state.view_filter) + "] ", Style{.fg = palette::ACCENT});
    if (state.tree_view)
        line.spans.emplace_back("TREE ", Style{.fg = palette::GOOD});
    else
        line.spans.emplace_back("FLAT ", kDim);
    line.spans.emplace_back(std::string("sort: ") + sort_label(state.sort_column) + " ", kDim);
    // While searching, the query is on the search line instead, so the title shows it only once
    // search mode has ended.
    if (!state.search_query.empty() && !state.search_mode)
        line.spans.emplace_back(" /" + state.search_query + " ", Style{.fg = palette::WARN});
    return line;
}

Line search_line(const model::State& state, std::size_t matches, bool cursor_on)
{
    Line line;
    line.spans.emplace_back(" / ", Style{.fg = palette::WARN, .bold = true});
    line.spans.emplace_back(std::string_view(state.search_query), Style{.fg = palette::TEXT});
    line.spans.emplace_back(cursor_on ? "█" : " ", Style{.fg = palette::WARN});
    // Singular only for exactly one match; zero reads "0 matches".
    line.spans.emplace_back("  (" + std::to_string(matches) + (matches == 1 ? " match)" : " matches)"), kDim);
    return line;
}

// Alternating keys and words.
Line hints(std::initializer_list<const char*> pieces, Style key)
{
    Line line;
    bool is_key = true;
    for (const char* piece : pieces) {
        // Pieces alternate starting with a key, so an odd count would end on a key.
        line.spans.emplace_back(piece, is_key ? key : kDim);
        is_key = !is_key;
    }
    return line;
}

Line footer(const model::State& state, std::size_t width)
{
    // A status message replaces every hint and is cut to the width, so it never runs past the
    // footer row.
    if (state.status_message) {
        const std::string& message = *state.status_message;
        return Line(Span(fit_name(message, width), Style{.fg = status_message_color(message)}));
    }
    if (state.search_mode)
        return hints({" type ", "to search  ", "enter ", "confirm  ", "esc ", "clear  ", "del ", "kill"},
                     Style{.fg = palette::WARN, .bold = true});
    const Style key{.fg = palette::ACCENT, .bold = true};
    Line line = hints({" / ", "search  ", "↑↓ ", "nav  ", "del/x ", "kill  "}, key);
    if (model::rows_narrowed(state)) {
        line.spans.emplace_back("X ", Style{.fg = palette::CRIT, .bold = true});
        line.spans.emplace_back("kill all  ", kDim);
    }
    line.spans.emplace_back("t ", key);
    line.spans.emplace_back(state.tree_view ? "flat  " : "tree  ", kDim);
    if (state.tree_view) {
        line.spans.emplace_back("→← ", key);
        line.spans.emplace_back("expand  ", kDim);
    }
    // The closing hints are built as their own Line and appended, so their key and word
    // alternation starts afresh after the variable middle part.
    for (const Span& s : hints({"tab ", "sort  ", "esc ", "back"}, key).spans) line.spans.push_back(s);
    return line;
}

// Used both as the LABEL column's constraint and to cut each label, so a label never runs past its
// column.
constexpr std::uint16_t kTableLabelWidth = 16;

// Column choices made once per draw and handed to every row builder, so all rows agree on which
// optional cells they emit.
struct Columns {
    // When set, process and group rows add a VRAM cell after MEM.
    bool vram;
    // When set, process rows add a label cell last.
    bool label;
    std::size_t name_width; // the NAME column's display columns
    bool cpu_measured;      // the sample has CPU figures (the sampler's first has none)
};

// Right-aligns text in `width` columns; callers' widths 7 and 9 match the header texts "    PID",
// "   CPU%", "      MEM" and "     VRAM".
Line right(const std::string& text, std::size_t width, Color color)
{
    return Line(pad_left(text, width), Style{.fg = color});
}

Line vram_cell(std::optional<std::uint64_t> bytes)
{
    // A process without a video-memory figure shows a dash rather than zero.
    return right(bytes ? format_bytes(*bytes) : std::string("—"), 9, palette::VIOLET);
}

Line ai_cell(AiState state)
{
    const AiStateLook look = ai_state_look(state);
    return Line(look.text, look.color ? Style{.fg = *look.color} : Style{});
}

// The name after its mark, cut to what the column leaves it.
std::string name_cell(std::string_view mark, std::string_view name, const Columns& columns)
{
    const std::size_t mark_width = term::display_width(mark);
    // The mark is measured in display columns, since "▸" is one column but three UTF-8 bytes; when
    // the column is no wider than the mark, the name is cut to nothing.
    return std::string(mark) + fit_name(name, columns.name_width > mark_width ? columns.name_width - mark_width : 0);
}

Line cpu_cell(float cpu_percent, const Columns& columns)
{
    // The first sample has nothing to measure CPU time against: no figure yet.
    if (!columns.cpu_measured) return right("wait", 7, palette::DIM);
    return right(format_fixed(cpu_percent, 1), 7, palette::TEXT);
}

term::Row process_row(const ProcessStats& p, bool highlighted, bool group_member, const Columns& columns)
{
    term::Row row;
    // At most seven cells: name, PID, CPU, MEM, optional VRAM, AI and optional label.
    row.cells.reserve(7);
    // A group member is indented two more columns and drawn muted; a process standing alone is
    // purple when it is an AI workload.
    if (group_member)
        row.cells.emplace_back(name_cell(highlighted ? "  ▸ " : "    ", p.name, columns), Style{.fg = palette::MUTED});
    else
        row.cells.emplace_back(name_cell(highlighted ? "▸ " : "  ", p.name, columns),
                               Style{.fg = p.is_ai_workload ? palette::PURPLE : palette::TEXT});
    row.cells.push_back(right(std::to_string(p.pid), 7, palette::DIM));
    row.cells.push_back(cpu_cell(p.cpu_percent, columns));
    row.cells.push_back(right(format_bytes(p.memory_bytes), 9, palette::GOOD));
    if (columns.vram) row.cells.push_back(vram_cell(p.vram_bytes));
    row.cells.push_back(ai_cell(p.ai_state));
    if (columns.label)
        row.cells.emplace_back(fit_name(p.plugin_label.value_or(""), kTableLabelWidth), Style{.fg = palette::MUTED});
    return row;
}

// The selected process that has ended: its name and pid as last seen, and
// that it has ended where its figures were.
term::Row ended_row(const ProcessStats& p, bool highlighted, bool group_member, const Columns& columns)
{
    // The same marks as process_row's, so an ended row keeps its place in the indentation.
    const char* mark = group_member ? (highlighted ? "  ▸ " : "    ") : (highlighted ? "▸ " : "  ");
    term::Row row;
    // Only name, PID and "ended" are emitted, the last in the CPU column; no memory, VRAM, AI or
    // label cell follows.
    row.cells.reserve(3);
    row.cells.emplace_back(name_cell(mark, p.name, columns), kDim);
    row.cells.push_back(right(std::to_string(p.pid), 7, palette::DIM));
    row.cells.push_back(right("ended", 7, palette::WARN));
    return row;
}

Color group_color(ProcessCategory category)
{
    switch (category) {
    case ProcessCategory::Ai: return palette::PURPLE;
    case ProcessCategory::Dev: return palette::BLUE;
    case ProcessCategory::Watch: return palette::WARN;
    case ProcessCategory::None: break;
    }
    // ProcessCategory::None, and any unlisted value, falls back to the plain text colour.
    return palette::TEXT;
}

term::Row group_row(const model::ProcessGroupRow& g, bool highlighted, const Columns& columns)
{
    term::Row row;
    row.cells.reserve(6);
    // An expanded group shows "▾" whether or not it is highlighted, so its row never carries the
    // pointer.
    const char* mark = g.expanded ? "▾ " : highlighted ? "▸ " : "  ";
    // The count stays whole; the name gives way.
    const std::string count = " (" + std::to_string(g.member_count) + ")";
    // Example: name width 20 and 12 members: " (12)" is 5 bytes, which here equals 5 columns
    // because it is ASCII, so room = 20−2−5 = 13 columns for the name.
    const std::size_t room = columns.name_width > 2 + count.size() ? columns.name_width - 2 - count.size() : 0;
    row.cells.emplace_back(mark + fit_name(g.group_name, room) + count,
                           Style{.fg = group_color(g.group_category), .bold = true});
    // Seven blanks fill the PID column, the width of a PID cell.
    row.cells.emplace_back("       ", kDim);
    row.cells.push_back(cpu_cell(g.cpu_sum, columns));
    row.cells.push_back(right(format_bytes(g.memory_sum), 9, palette::GOOD));
    // When the sum tests false the cell shows the dash, as for a process without a figure.
    if (columns.vram) row.cells.push_back(vram_cell(g.vram_sum ? std::optional(g.vram_sum) : std::nullopt));
    // An empty AI cell closes the row; groups never get a label cell.
    row.cells.emplace_back("");
    return row;
}

// The first row shown, so that the clamped selection stays in the window.
std::size_t first_visible(std::size_t n, std::size_t window, std::optional<std::size_t> selection,
                          std::size_t scroll_offset)
{
    // A list that fits whole always starts at row 0, whatever the kept offset.
    if (n <= window) return 0;
    // A selection past the end is clamped to the last row; no selection behaves as row 0.
    const std::size_t s = selection ? std::min(*selection, n - 1) : 0;
    std::size_t first = s;
    // Inside [scroll_offset, scroll_offset+window) the window stays put; above it, the window
    // starts at the selection; below it, the selection becomes the last row shown. Example: n 50,
    // window 10, offset 5, selection 20: 20 is not below 15, so first = 20−10+1 = 11, showing rows
    // 11 to 20.
    if (s >= scroll_offset) first = s < scroll_offset + window ? scroll_offset : s - window + 1;
    // Clamping to n−window keeps the window full when the list has shrunk below the kept offset.
    return std::min(first, n - window);
}

// The question in at most `columns` display columns: the name (or the list
// of names) gives way, never the PID or the count.
std::string kill_question(const model::PendingKill& kill, std::size_t columns)
{
    // Only the names part is cut; head and tail are measured in display columns and kept whole.
    const auto fit = [&](std::string_view head, std::string_view names, std::string_view tail) {
        const std::size_t fixed = term::display_width(head) + term::display_width(tail);
        return std::string(head) + fit_name(names, columns > fixed ? columns - fixed : 0) + std::string(tail);
    };
    if (const auto* single = std::get_if<model::PendingKill::Single>(&kill.target))
        return fit(" Kill ", single->process.process_name,
                   " (PID " + std::to_string(single->process.process_id) + ")? ");
    const auto& entries = std::get<model::PendingKill::List>(kill.target).entries;
    std::vector<std::string_view> names;
    for (const model::KillEntry& e : entries)
        if (names.empty() || names.back() != e.process_name) names.push_back(e.process_name);
    std::string listed;
    // At most three names are listed; ", ..." follows when there are four or more.
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
        if (i > 0) listed += ", ";
        listed += names[i];
    }
    if (names.size() >= 4) listed += ", ...";
    // The count is of all entries, not of the distinct names listed.
    const std::string count =
        " Kill " + std::to_string(entries.size()) + (entries.size() == 1 ? " process" : " processes");
    // Without room for a character of the names and the cut mark, the count
    // alone, never an empty "()".
    if (term::display_width(count) + 5 + 2 > columns) return count + "? ";
    return fit(count + " (", listed, ")? ");
}

void draw_kill_box(term::Buffer& buffer, const Rect& panel, const model::PendingKill& kill)
{
    // The box is at most the panel less two columns each side; its text keeps
    // two more columns of its border and margin.
    const std::size_t room = panel.width > 4 ? panel.width - 4u : 0;
    // Example: panel width 80 gives room 76 and a question of at most 70 columns; a 30-column
    // question then makes a box 36 wide at x = (80−36)/2 = 22.
    const std::string question = kill_question(kill, room > 6 ? room - 6 : 0);
    // Measured in columns rather than bytes, so names outside ASCII do not
    // widen the box beyond its text.
    const std::size_t wanted = term::display_width(question) + 6;
    const auto w = static_cast<std::uint16_t>(std::min(wanted, room));
    // Placed from the screen's corner, as the rest of the screen expects it.
    const Rect box{static_cast<std::uint16_t>((panel.width - w) / 2),
                   static_cast<std::uint16_t>(panel.height > 5 ? (panel.height - 5) / 2 : 0), w, 5};
    buffer.reset_area(box);
    const bool single = std::holds_alternative<model::PendingKill::Single>(kill.target);
    const term::Block block{
        .borders = term::AllBorders,
        .border_style = {.fg = palette::CRIT},
        .style = {.bg = palette::BG},
        .title = Line(single ? " CONFIRM KILL " : " CONFIRM KILL ALL ", Style{.fg = palette::CRIT, .bold = true})};
    // Clipped to the buffer, so a box larger than the screen is drawn only where the screen is.
    const Rect clipped = box.intersection(buffer.area());
    block.render(clipped, buffer);
    const Rect inner = block.inner(clipped);
    // The question needs one inner row and the answer a second; each is left out when the box is
    // too short for it.
    if (inner.empty()) return;
    buffer.set_line(inner.x, inner.y, Line(Span(std::string_view(question), Style{.fg = palette::TEXT})), inner.width);
    if (inner.height < 2) return;
    const Line answer{
        Span("  y ", Style{.fg = palette::CRIT, .bold = true}), Span("yes    ", Style{.fg = palette::MUTED}),
        Span("any ", Style{.fg = palette::DIM, .bold = true}), Span("cancel", Style{.fg = palette::MUTED})};
    buffer.set_line(inner.x, inner.y + 1u, answer, inner.width);
}

} // namespace

bool search_cursor_on(std::chrono::system_clock::time_point now)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Example: 1250 ms gives 1250/500 = 2, even, so on; 1700 ms gives 3, off. For a negative count
    // the remainder could be −1, so those are handled before it.
    return ms < 0 || (ms / 500) % 2 == 0;
}

bool process_table_fits(Rect area)
{
    // The 30 by 3 minimum applies inside the one-cell border.
    const Rect inner = area.inner(1);
    return inner.width >= 30 && inner.height >= 3;
}

TableWindow draw_process_table(term::Buffer& buffer, Rect area, const model::State& state,
                               std::chrono::system_clock::time_point now)
{
    const term::Block panel{.borders = term::AllBorders,
                            .border_style = {.fg = palette::BORDER},
                            .style = {.bg = palette::BG},
                            .title = title(state)};
    // The panel is clipped to the buffer before drawing, and the sizes below all come from the
    // clipped rectangle.
    const Rect drawn = area.intersection(buffer.area());
    panel.render(drawn, buffer);
    // Too small: only border and title are drawn, and the kept scroll offset comes back unchanged
    // with a window of zero rows.
    if (!process_table_fits(drawn)) return {state.scroll_offset, 0};
    const Rect inner = drawn.inner(1);

    const Snapshot& snapshot = state.snapshot;
    const bool vram = vram_column_shown(snapshot);
    const bool label = label_column_shown(snapshot);

    std::vector<const ProcessStats*> flat;
    std::vector<model::TreeRow> tree;
    std::vector<bool> members;
    // Tree rows are built only in tree view; members[i] then tells whether tree row i stands under
    // a group.
    if (state.tree_view) {
        tree = model::tree_rows(state);
        members = model::member_rows(state, tree);
    }
    // The flat list is built in flat view, and in tree view while searching, where it only
    // supplies the search line's match count.
    if (!state.tree_view || state.search_mode) flat = model::filtered_rows(state);
    const std::size_t n = state.tree_view ? tree.size() : flat.size();

    const std::uint16_t search_rows = state.search_mode ? 1 : 0;
    if (state.search_mode)
        buffer.set_line(inner.x, inner.y, search_line(state, flat.size(), search_cursor_on(now)), inner.width);
    const Rect table_area{inner.x, static_cast<std::uint16_t>(inner.y + search_rows), inner.width,
                          static_cast<std::uint16_t>(inner.height - 1 - search_rows)};
    // One more row goes to the table header. Example: inner height 20 while searching: table area
    // 18 rows, window 17.
    const std::size_t window = inner.height > 2u + search_rows ? inner.height - 2u - search_rows : 0;

    std::size_t first = 0;
    if (n == 0) {
        // An empty snapshot comes first, then an active query, then any other empty filter result;
        // the returned first row stays 0.
        const char* empty = snapshot.processes.empty()    ? "Waiting for data..."
                            : !state.search_query.empty() ? "No processes match search"
                                                          : "No matching processes";
        if (!table_area.empty()) buffer.set_string(table_area.x, table_area.y, empty, kDim);
    } else {
        first = first_visible(n, window, state.selection, state.scroll_offset);
        const std::size_t last = std::min(n, first + window);
        const Style header{.fg = palette::MUTED, .bold = true};
        term::Table table;
        table.header = term::Row{.cells = {Line("  NAME", header), Line("    PID", header), Line("   CPU%", header),
                                           Line("      MEM", header)}};
        // Each fixed width is one more than its cell's padded text: PID 7, CPU% 7, MEM 9, VRAM 9.
        std::vector<std::uint16_t> fixed = {8, 8, 10};
        if (vram) {
            table.header->cells.emplace_back("     VRAM", header);
            fixed.push_back(10);
        }
        table.header->cells.emplace_back("  AI", header);
        fixed.push_back(10);
        if (label) {
            table.header->cells.emplace_back("LABEL", header);
            fixed.push_back(kTableLabelWidth);
        }
        table.widths = name_first_widths(table_area.width, 16, fixed);
        // The name's width is read back from the first constraint, so name cells are cut to
        // exactly what the layout gave them.
        const Columns columns{vram, label, table.widths.front().value, snapshot.cpu.sampled};
        table.highlight_style = Style{.bg = palette::TRACK};
        table.rows.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) {
            // state.selection indexes the whole row list and matches only when set; table.selected
            // is relative to the window's first row.
            const bool highlighted = state.selection == i;
            if (highlighted) table.selected = i - first;
            if (!state.tree_view) {
                table.rows.push_back(model::is_ended_row(state, flat[i])
                                         ? ended_row(*flat[i], highlighted, false, columns)
                                         : process_row(*flat[i], highlighted, false, columns));
            } else if (const auto* process = std::get_if<const ProcessStats*>(&tree[i])) {
                // Only a group's members stand indented under it; a process
                // alone is drawn as in the flat list.
                table.rows.push_back(model::is_ended_row(state, *process)
                                         ? ended_row(**process, highlighted, members[i], columns)
                                         : process_row(**process, highlighted, members[i], columns));
            } else {
                table.rows.push_back(group_row(std::get<model::ProcessGroupRow>(tree[i]), highlighted, columns));
            }
        }
        table.render(table_area, buffer);
    }

    // The footer is drawn on the last inner row in every case, the empty list included.
    buffer.set_line(inner.x, inner.bottom() - 1u, footer(state, inner.width), inner.width);
    // The box is placed from the unclipped area and clips itself to the buffer.
    if (state.pending_kill) draw_kill_box(buffer, area, *state.pending_kill);
    return {first, window};
}

} // namespace velto::ui
