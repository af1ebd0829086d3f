#include "ui/status.hpp"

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

const Line& legend()
{
    static const Line line = [] {
        constexpr const char* items[][2] = {
            {" q ", "quit "},    {" tab ", "sort "},   {" p ", "proc "},    {" / ", "search "}, {" x ", "kill "},
            {" t ", "tree "},    {" c ", "cpu "},      {" g ", "gpu "},     {" m ", "mem "},    {" n ", "net "},
            {" h ", "horizon "}, {" 1-4 ", "filter "}, {" [] ", "resize "}, {" s ", "snap "},   {" ? ", "settings "},
        };
        Line l;
        for (const auto& [key, label] : items) {
            l.spans.emplace_back(key, Style{.fg = palette::ACCENT, .bold = true});
            l.spans.emplace_back(label, Style{.fg = palette::DIM});
        }
        return l;
    }();
    return line;
}

} // namespace

void draw_status_bar(term::Buffer& buffer, term::Rect area, std::uint64_t refresh_ms, std::string_view message)
{
    const auto [left, right] = term::split_horizontal(area, {Constraint::min(1), Constraint::length(12)});
    const Style background{.bg = palette::BG_DEEP};
    buffer.set_style(left, background);
    if (!left.empty() && !message.empty())
        buffer.set_line(left.x, left.y, Line{Span(" "), Span(message, Style{.fg = status_message_color(message)})},
                        left.width);
    else if (!left.empty())
        buffer.set_line(left.x, left.y, legend(), left.width);
    term::Paragraph{.lines = {Line(std::to_string(refresh_ms) + "ms ", Style{.fg = palette::DIM})},
                    .style = background,
                    .alignment = term::Alignment::Right}
        .render(right, buffer);
}

} // namespace velto::ui
