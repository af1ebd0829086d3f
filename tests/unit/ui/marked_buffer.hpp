#pragma once
// A view drawn into a buffer whose every cell holds the mark "x": what the
// view wrote outside its area still shows afterwards, so a size sweep can
// fail on more than a fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "term/buffer.hpp"

namespace velto::ui::test {

inline term::Buffer marked_buffer(std::uint16_t width, std::uint16_t height)
{
    term::Buffer b(width, height);
    for (std::uint16_t y = 0; y < height; ++y) b.set_string(0, y, std::string(width, 'x'), {});
    return b;
}

// Marks around a blank area, for views that draw only over blanks.
inline term::Buffer marked_around(std::uint16_t width, std::uint16_t height, term::Rect area)
{
    term::Buffer b = marked_buffer(width, height);
    b.reset_area(area);
    return b;
}

// Every cell outside `area` (which may reach past the buffer) still holds the
// mark, and no cell holds a control byte.
inline ::testing::AssertionResult drawn_inside(const term::Buffer& b, term::Rect area)
{
    for (std::uint32_t y = 0; y < b.height(); ++y)
        for (std::uint32_t x = 0; x < b.width(); ++x) {
            const term::Cell& c = *b.cell(x, y);
            const auto at = [&] { return " at " + std::to_string(x) + "," + std::to_string(y); };
            if (!area.contains(x, y) && c.symbol() != "x")
                return ::testing::AssertionFailure() << "\"" << c.symbol() << "\" outside the area" << at();
            for (const char byte : c.symbol())
                if (byte >= 0 && byte < 0x20) return ::testing::AssertionFailure() << "a control byte" << at();
        }
    return ::testing::AssertionSuccess();
}

} // namespace velto::ui::test
