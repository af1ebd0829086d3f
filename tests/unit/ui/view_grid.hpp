#pragma once
// What a view drew, as text rows: symbols, and colours through a legend of
// one letter per palette colour, so an expected grid reads like the screen.
#include <string>
#include <utility>
#include <vector>

#include "term/buffer.hpp"
#include "term/text_width.hpp"
#include "ui/palette.hpp"
#include "unit/term/grid.hpp"

namespace velto::ui::test {

using term::test::row_text;
using term::test::Rows;
using term::test::same_rows;
using term::test::symbol_rows;
using term::test::text_at;

// One letter per colour; "." is the terminal's default, "?" a colour the
// legend does not name.
inline char color_letter(const term::Color& c)
{
    namespace p = palette;
    static const std::pair<term::Color, char> legend[] = {
        {p::ACCENT, 'A'},  {p::TEXT, 'T'},   {p::MUTED, 'M'},     {p::DIM, 'D'},    {p::GOOD, 'G'},
        {p::WARN, 'W'},    {p::CRIT, 'C'},   {p::STATUS_OK, 'K'}, {p::VIOLET, 'V'}, {p::ORANGE, 'O'},
        {p::YELLOW, 'Y'},  {p::PURPLE, 'P'}, {p::BLUE, 'L'},      {p::PINK, 'I'},   {p::BG, 'b'},
        {p::BG_DEEP, 'd'}, {p::BORDER, 'r'}, {p::SEPARATOR, 's'}, {p::TRACK, 't'},  {p::GRID, 'g'},
    };
    if (c == term::Color::reset()) return '.';
    for (const auto& [color, letter] : legend)
        if (color == c) return letter;
    return '?';
}

// Foregrounds of a rectangle of cells (a wide character's continuation too).
inline Rows fg_rows(const term::Buffer& b, term::Rect r)
{
    return term::test::area_rows(b, r, [](const term::Cell& c) { return std::string(1, color_letter(c.fg)); });
}

inline Rows bg_rows(const term::Buffer& b, term::Rect r)
{
    return term::test::area_rows(b, r, [](const term::Cell& c) { return std::string(1, color_letter(c.bg)); });
}

// "B" for a bold cell, "." otherwise.
inline Rows bold_rows(const term::Buffer& b, term::Rect r)
{
    return term::test::area_rows(b, r, [](const term::Cell& c) { return std::string(c.bold ? "B" : "."); });
}

inline std::string spaces(std::size_t n) { return std::string(n, ' '); }

inline std::string repeat(const char* s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Cells laid out in columns of the given widths, one `fill` between
// neighbours, each padded with `fill` to its width: a table row as text, or
// with letters for cells, as its colours.
inline std::string columns(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                           char fill = ' ')
{
    std::string out;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0) out += fill;
        const std::string cell = i < cells.size() ? cells[i] : std::string();
        out += cell;
        const std::size_t used = term::display_width(cell);
        if (used < widths[i]) out.append(widths[i] - used, fill);
    }
    return out;
}

} // namespace velto::ui::test
