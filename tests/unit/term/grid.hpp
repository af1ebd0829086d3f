#pragma once
// What an area of a buffer shows, as text rows, and the one comparison of
// two such areas: line by line, naming each line that differs. Every grid of
// the views' tests (symbols, colour letters, boldness) is made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "term/buffer.hpp"

namespace velto::term::test {

using Rows = std::vector<std::string>;

// One text row per cell row of `area` (clipped to the buffer): `piece` makes
// each cell's text, its symbol or a letter for one of its properties. A wide
// character's continuation has the empty symbol, so a symbol row reads as
// the screen does.
template <class Piece>
Rows area_rows(const Buffer& b, Rect area, Piece piece)
{
    const Rect r = area.intersection(b.area());
    Rows rows;
    rows.reserve(r.height);
    for (std::uint32_t y = r.y; y < r.bottom(); ++y) {
        std::string row;
        for (std::uint32_t x = r.x; x < r.right(); ++x) row += piece(*b.cell(x, y));
        rows.push_back(std::move(row));
    }
    return rows;
}

inline Rows symbol_rows(const Buffer& b, Rect area)
{
    return area_rows(b, area, [](const Cell& c) { return std::string(c.symbol()); });
}
inline Rows symbol_rows(const Buffer& b) { return symbol_rows(b, b.area()); }

// The symbols of one row from column x, `width` columns (to the buffer's edge).
inline std::string text_at(const Buffer& b, std::uint32_t x, std::uint32_t y, std::uint32_t width)
{
    const Rows rows = symbol_rows(b, {static_cast<std::uint16_t>(std::min<std::uint32_t>(x, UINT16_MAX)),
                                      static_cast<std::uint16_t>(std::min<std::uint32_t>(y, UINT16_MAX)),
                                      static_cast<std::uint16_t>(std::min<std::uint32_t>(width, UINT16_MAX)), 1});
    return rows.empty() ? std::string() : rows.front();
}
inline std::string row_text(const Buffer& b, std::uint32_t y) { return text_at(b, 0, y, b.width()); }

// Two areas line by line: success, or every line that differs with both
// texts, and a differing number of lines.
inline ::testing::AssertionResult same_rows(const Rows& actual, const Rows& expected)
{
    std::string differences;
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const std::string* got = i < actual.size() ? &actual[i] : nullptr;
        const std::string* want = i < expected.size() ? &expected[i] : nullptr;
        if (got && want && *got == *want) continue;
        differences += "\n  line " + std::to_string(i) + ":\n    actual   \"" + (got ? *got : "(none)") +
                       "\"\n    expected \"" + (want ? *want : "(none)") + "\"";
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.size() << " lines against " << expected.size() << differences;
}

} // namespace velto::term::test
