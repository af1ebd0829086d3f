/*
 * Draws the one-row status bar: a left part holding either a message or as many key-legend entries
 * as fit, and a 12-column right part showing the refresh interval in milliseconds. The legend is
 * built from a fixed table, filled in order until an entry does not fit, and always ends with the
 * help entry.
 */
#include "ui/status.hpp"

#include <iterator>
#include <string>

#include "term/layout.hpp"
#include "term/paragraph.hpp"
#include "ui/palette.hpp"
#include "ui/process_labels.hpp"

namespace velto::ui {
namespace {

using term::Constraint;
using term::Line;
using term::Span;
using term::Style;

struct LegendItem {
    const char* key;
    const char* label;
};

// Each key and label carries its own spacing, and every text is ASCII, so an entry's byte count is
// its width in columns.
constexpr LegendItem kLegend[] = {
    {" q ", "quit "},    {" tab ", "sort "},   {" p ", "proc "},    {" / ", "search "}, {" x ", "kill "},
    {" t ", "tree "},    {" c ", "cpu "},      {" g ", "gpu "},     {" m ", "mem "},    {" n ", "net "},
    {" h ", "horizon "}, {" 1-4 ", "filter "}, {" [] ", "resize "}, {" s ", "snap "},   {" ? ", "help "},
};

std::size_t item_width(const LegendItem& item)
{
    return std::string_view(item.key).size() + std::string_view(item.label).size();
}

// The items that fit whole in `width` columns, in order; the last, "?", the
// key to all the others, always has its room.
Line legend(std::size_t width)
{
    const LegendItem& help = kLegend[std::size(kLegend) - 1];
    const std::size_t help_width = item_width(help);
    Line line;
    std::size_t used = 0;
    const auto add = [&](const LegendItem& item) {
        line.spans.emplace_back(item.key, Style{.fg = palette::ACCENT, .bold = true});
        line.spans.emplace_back(item.label, Style{.fg = palette::DIM});
        used += item_width(item);
    };
    for (const LegendItem& item : kLegend) {
        // The help entry is not added in the loop; it is added once afterwards.
        if (&item == &help) break;
        // Example: width 40, help 8: q (8) reaches 16, tab (10) 26, p (8) 34 with help counted;
        // "/" (10) would make 44, so the loop stops, and x, though narrower, is not shown either.
        if (used + item_width(item) + help_width > width) break;
        add(item);
    }
    // Added even when width is smaller than the help entry.
    add(help);
    return line;
}

} // namespace

void draw_status_bar(term::Buffer& buffer, term::Rect area, std::uint64_t refresh_ms, std::string_view message)
{
    const auto [left, right] = term::split_horizontal(area, {Constraint::min(1), Constraint::length(12)});
    const Style background{.bg = palette::BG_DEEP};
    buffer.set_style(left, background);
    // The message follows one blank column and is cut to the width left after it.
    if (!left.empty() && !message.empty())
        buffer.set_line(
            left.x, left.y,
            Line{Span(" "), Span(fit_name(message, left.width - 1u), Style{.fg = status_message_color(message)})},
            left.width);
    else if (!left.empty())
        buffer.set_line(left.x, left.y, legend(left.width), left.width);
    term::Paragraph{.lines = {Line(std::to_string(refresh_ms) + "ms ", Style{.fg = palette::DIM})},
                    .style = background,
                    .alignment = term::Alignment::Right}
        .render(right, buffer);
}

} // namespace velto::ui
