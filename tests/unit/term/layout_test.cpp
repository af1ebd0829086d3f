/*
 * Checks split, which divides a Rect along one direction into parts by length, minimum, percentage
 * and fill constraints with a gap between parts. The table test gives each area a non-zero origin
 * so that the offsets of the parts are checked as well as their sizes. A vertical case checks that
 * rows stack, and a sweep over sizes checks that parts stay in order, never overlap and never
 * leave the area.
 */
#include <gtest/gtest.h>

#include <vector>

#include "term/layout.hpp"

namespace velto::term {
namespace {

using C = Constraint;

// size is the area's width for a horizontal split, and spacing is the gap between neighbouring
// parts; expected holds one width per constraint.
struct SplitCase {
    const char* what;
    std::uint16_t size;
    std::vector<Constraint> constraints;
    std::uint16_t spacing;
    std::vector<std::uint16_t> expected; // part sizes
};

TEST(Layout, SplitsByTheRoundingRule)
{
    // Percentages end at the rounded-down running total: 159 at 25, 30, 22, 23 ends at 39, 87, 122
    // and 159, so the parts are 39, 48, 35, 37. Lengths come first: at 45, lengths 2, 8 and 1
    // leave 34 for min(10); at 5, 2 is taken, the minimum gets 0, 8 gets the remaining 3 and 1
    // gets 0. With a gap of 1 at 60, five gaps and 31 columns of lengths leave 24 for min(14).
    const SplitCase cases[] = {
        {"process view", 45, {C::length(1), C::min(10), C::length(1)}, 0, {1, 43, 1}},
        {"dashboard", 45, {C::length(2), C::min(10), C::length(8), C::length(1)}, 0, {2, 34, 8, 1}},
        {"too low: lengths first, the minimum shrinks",
         15,
         {C::length(2), C::min(10), C::length(8), C::length(1)},
         0,
         {2, 4, 8, 1}},
        {"far too low: later lengths get what is left",
         5,
         {C::length(2), C::min(10), C::length(8), C::length(1)},
         0,
         {2, 0, 3, 0}},
        {"chart beside watchlist", 160, {C::percentage(58), C::percentage(42)}, 0, {92, 68}},
        {"halves of an odd size", 45, {C::percentage(50), C::percentage(50)}, 0, {22, 23}},
        {"four shares fill the strip",
         159,
         {C::percentage(25), C::percentage(30), C::percentage(22), C::percentage(23)},
         0,
         {39, 48, 35, 37}},
        {"a lone percentage leaves the rest empty", 45, {C::percentage(50)}, 0, {22}},
        {"over 100 percent counts as 100", 10, {C::percentage(150), C::percentage(50)}, 0, {10, 0}},
        {"status bar", 120, {C::min(1), C::length(12)}, 0, {108, 12}},
        {"status bar narrower than its fixed part", 5, {C::min(1), C::length(12)}, 0, {0, 5}},
        {"fills share the slack around a fixed row", 10, {C::fill(1), C::length(1), C::fill(1)}, 0, {4, 1, 5}},
        {"weighted fills", 10, {C::fill(1), C::fill(3)}, 0, {2, 8}},
        {"fills take the slack, not the minimums", 10, {C::min(2), C::fill(1)}, 0, {2, 8}},
        {"minimums share the slack, first ones one more", 9, {C::min(2), C::min(2)}, 0, {5, 4}},
        {"watchlist columns with a gap of one",
         60,
         {C::min(14), C::length(6), C::length(5), C::length(6), C::length(6), C::length(8)},
         1,
         {24, 6, 5, 6, 6, 8}},
        {"gaps wider than the area", 4, {C::length(1), C::length(1), C::length(1)}, 5, {0, 0, 0}},
        {"empty area", 0, {C::length(3), C::min(1), C::percentage(50)}, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect area{3, 7, c.size, 2};
        const auto parts = split(area, Direction::Horizontal, c.constraints, c.spacing);
        ASSERT_EQ(parts.size(), c.expected.size());
        // The expected start runs from the area's left edge, adding each width and the spacing.
        std::uint32_t x = area.x;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].width, c.expected[i]) << "part " << i;
            // Parts pushed past the right edge by gaps start at the edge instead, as in the
            // too-narrow cases.
            EXPECT_EQ(parts[i].x, std::min<std::uint32_t>(x, area.right())) << "part " << i;
            EXPECT_EQ(parts[i].y, area.y);
            EXPECT_EQ(parts[i].height, area.height);
            // Summed as uint32 so widths and gaps past 65535 cannot wrap.
            x += std::uint32_t{parts[i].width} + c.spacing;
        }
    }
}

TEST(Layout, VerticalSplitStacksRows)
{
    // The dashboard rows at height 45: 2, 34, 8 and 1, starting at y 0, 2, 36 and 44.
    const auto [ticker, middle, strip, status] =
        split_vertical(Rect{0, 0, 160, 45}, {C::length(2), C::min(10), C::length(8), C::length(1)});
    EXPECT_EQ(ticker, (Rect{0, 0, 160, 2}));
    EXPECT_EQ(middle, (Rect{0, 2, 160, 34}));
    EXPECT_EQ(strip, (Rect{0, 36, 160, 8}));
    EXPECT_EQ(status, (Rect{0, 44, 160, 1}));
}

TEST(Layout, PartsNeverLeaveTheArea)
{
    // The last set asks for more than 100 percent plus a minimum, so later parts must shrink to
    // fit.
    const std::vector<std::vector<Constraint>> sets = {
        {C::length(2), C::min(10), C::length(8), C::length(1)},
        {C::percentage(25), C::percentage(30), C::percentage(22), C::percentage(23)},
        {C::fill(1), C::length(1), C::fill(1)},
        {C::min(14), C::length(6), C::length(5), C::length(6), C::length(6), C::length(8)},
        {C::percentage(100), C::percentage(100), C::min(3)},
    };
    for (const auto& constraints : sets) {
        for (std::uint16_t size = 0; size < 70; ++size) {
            for (const std::uint16_t spacing : std::initializer_list<std::uint16_t>{0, 1, 3}) {
                const Rect area{10, 0, size, 1};
                std::uint32_t end = area.x;
                for (const Rect& part : split(area, Direction::Horizontal, constraints, spacing)) {
                    // Each part must start at or after the previous one's end, and end inside the
                    // area.
                    EXPECT_GE(part.x, end) << "parts overlap at size " << size;
                    EXPECT_LE(part.right(), area.right()) << "part leaves the area at size " << size;
                    end = part.right();
                }
            }
        }
    }
}

} // namespace
} // namespace velto::term
