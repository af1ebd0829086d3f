#pragma once
// What a chart view drew, as text rows: symbols, and foreground or
// background colours through a legend of one letter per colour the charts
// use, so an expected grid reads like the screen.
#include <string>
#include <utility>
#include <vector>

#include "term/buffer.hpp"
#include "unit/term/grid.hpp"

namespace velto::ui::chart_test {

using term::test::Rows;
using term::test::same_rows;
using term::test::symbol_rows;

// The shades are written out rather than computed, so a wrong scaling shows.
inline char chart_letter(const term::Color& c)
{
    using term::Color;
    static const std::pair<Color, char> legend[] = {
        {Color::hex(0x38BDF8), 'A'}, // accent: CPU, NET rx, newest mark, marker
        {Color::hex(0x0E2F3E), 'a'}, // accent at 25 %
        {Color::hex(0x1E6788), 'n'}, // accent at 55 %
        {Color::hex(0xA78BFA), 'V'}, // GPU
        {Color::hex(0x29223E), 'v'}, // GPU at 25 %
        {Color::hex(0x34D399), 'G'}, // MEM
        {Color::hex(0x0D3426), 'e'}, // MEM at 25 %
        {Color::hex(0xEAB308), 'Y'}, // DISK
        {Color::hex(0x3A2C02), 'y'}, // DISK at 25 %
        {Color::hex(0xFB923C), 'O'}, // NET
        {Color::hex(0xDB2777), 'P'}, // second GPU
        {Color::hex(0x644C0E), 'W'}, // warning line of the area and horizon views
        {Color::hex(0x632D2D), 'C'}, // critical line of the area and horizon views
        {Color::hex(0x7D5F12), 'w'}, // warning line of the candle view
        {Color::hex(0x7C3838), 'c'}, // critical line of the candle view
        {Color::hex(0xFBBF24), '!'}, // WARN
        {Color::hex(0xF87171), '#'}, // CRIT
        {Color::hex(0x3D5070), 'D'}, // labels, dim text
        {Color::hex(0x151C2E), 'g'}, // grid dots
        {Color::hex(0x134256), 'k'}, // wick
        {Color::hex(0x081C25), 'u'}, // guide, halved
        {Color::hex(0x2C97C6), 'B'}, // newest body
        {Color::hex(0x1C5E7C), 'o'}, // older bodies
        {Color::hex(0x2784AD), 'm'}, // older means
        {Color::hex(0x0B1120), 'b'}, // panel background
        {Color::hex(0x182035), 'r'}, // border
        {Color::hex(0x1F2D48), 's'}, // separator
    };
    if (c == Color::reset()) return '.';
    for (const auto& [color, letter] : legend)
        if (color == c) return letter;
    return '?';
}

inline Rows chart_fg_rows(const term::Buffer& b, term::Rect area)
{
    return term::test::area_rows(b, area, [](const term::Cell& c) { return std::string(1, chart_letter(c.fg)); });
}
inline Rows chart_bg_rows(const term::Buffer& b, term::Rect area)
{
    return term::test::area_rows(b, area, [](const term::Cell& c) { return std::string(1, chart_letter(c.bg)); });
}
inline Rows fg_rows(const term::Buffer& b) { return chart_fg_rows(b, b.area()); }
inline Rows bg_rows(const term::Buffer& b) { return chart_bg_rows(b, b.area()); }

} // namespace velto::ui::chart_test
