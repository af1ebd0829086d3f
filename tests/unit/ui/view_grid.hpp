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

using term::test::symbol_rows;
using Rows = std::vector<std::string>;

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

// One letter per cell of a rectangle, row by row.
template <class Letter>
Rows cell_rows(const term::Buffer& b, term::Rect r, Letter letter)
{
    Rows rows;
    for (std::uint32_t y = r.y; y < r.bottom(); ++y) {
        std::string row;
        for (std::uint32_t x = r.x; x < r.right(); ++x) row += letter(*b.cell(x, y));
        rows.push_back(row);
    }
    return rows;
}

// Foregrounds of a rectangle of cells (a wide character's continuation too).
inline Rows fg_rows(const term::Buffer& b, term::Rect r)
{
    return cell_rows(b, r, [](const term::Cell& c) { return color_letter(c.fg); });
}

inline Rows bg_rows(const term::Buffer& b, term::Rect r)
{
    return cell_rows(b, r, [](const term::Cell& c) { return color_letter(c.bg); });
}

// "B" for a bold cell, "." otherwise.
inline Rows bold_rows(const term::Buffer& b, term::Rect r)
{
    return cell_rows(b, r, [](const term::Cell& c) { return c.bold ? 'B' : '.'; });
}

inline std::string spaces(std::size_t n) { return std::string(n, ' '); }

inline std::string repeat(const char* s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The symbols of one row, from column x, `width` columns.
inline std::string text_at(const term::Buffer& b, std::uint32_t x, std::uint32_t y, std::uint32_t width)
{
    std::string out;
    for (std::uint32_t i = x; i < x + width && i < b.width(); ++i) out += b.cell(i, y)->symbol();
    return out;
}

inline std::string row_text(const term::Buffer& b, std::uint32_t y) { return text_at(b, 0, y, b.width()); }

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
