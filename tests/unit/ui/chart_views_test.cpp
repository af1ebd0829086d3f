/*
 * Checks the chart drawing helpers and the two chart views by drawing into small term::Buffer
 * grids and comparing them, cell by cell, with expected text, foreground and background grids. The
 * helper tests (colour scaling, column-to-sample mapping, saturating truncation, resampling to
 * half-rows) pin down the numbers that the area chart and the horizon chart both build on. The
 * view tests then cover filling, overlays, threshold lines, scale labels and too-small areas. A
 * final sweep draws both views at many sizes, with extreme values, and checks that no cell outside
 * the given area changes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "term/buffer.hpp"
#include "ui/area_chart.hpp"
#include "ui/chart_geometry.hpp"
#include "ui/horizon_chart.hpp"
#include "ui/palette.hpp"
#include "unit/ui/chart_grid.hpp"
#include "unit/ui/marked_buffer.hpp"

namespace velto::ui {
namespace {

using namespace chart_test;
using term::Buffer;
using term::Color;
using term::Rect;
using test::drawn_inside;
using test::marked_around;
using Series = std::vector<std::uint64_t>;

// A buffer on the panel's background, as the chart panel hands it over.
Buffer panel_buffer(std::uint16_t w, std::uint16_t h)
{
    Buffer b(w, h);
    // Styling every cell first gives bg_rows a known background, so any cell whose background the
    // chart changes stands out.
    b.set_style(b.area(), {.bg = palette::BG});
    return b;
}

TEST(ChartGeometry, ShadesOfThePaletteColours)
{
    struct Case {
        std::uint32_t base;
        double factor;
        std::uint32_t expected;
    };
    // The table shows each channel multiplied by the factor, truncated and clamped to 255: for
    // 0x38BDF8 at 0.25, 56 gives 14 (0x0E), 189 gives 47.25 and so 47 (0x2F), and 248 gives 62
    // (0x3E), which makes 0x0E2F3E; white at 2.0 stays white.
    const Case cases[] = {
        {0x38BDF8, 0.25, 0x0E2F3E}, {0x38BDF8, 0.55, 0x1E6788}, {0xA78BFA, 0.25, 0x29223E}, {0xA78BFA, 0.55, 0x5B4C89},
        {0x34D399, 0.25, 0x0D3426}, {0x34D399, 0.55, 0x1C7454}, {0xEAB308, 0.25, 0x3A2C02}, {0xEAB308, 0.55, 0x806204},
        {0xFBBF24, 0.4, 0x644C0E},  {0xF87171, 0.4, 0x632D2D},  {0x38BDF8, 0.35, 0x134256}, {0x38BDF8, 0.8, 0x2C97C6},
        {0x38BDF8, 0.5, 0x1C5E7C},  {0x38BDF8, 0.7, 0x2784AD},  {0x38BDF8, 0.3, 0x10384A},  {0x10384A, 0.5, 0x081C25},
        {0xFBBF24, 0.5, 0x7D5F12},  {0xF87171, 0.5, 0x7C3838},  {0xFFFFFF, 2.0, 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_color(Color::hex(c.base), c.factor), Color::hex(c.expected))
            << std::hex << c.base << " " << c.factor;
    // Colours without RGB channels, the reset colour and a named index, come back unchanged.
    EXPECT_EQ(scale_color(Color::reset(), 0.5), Color::reset());
    EXPECT_EQ(scale_color(Color::named(3), 0.5), Color::named(3));
}

TEST(ChartGeometry, ColumnsShowSamplesSpreadOverThem)
{
    struct Case {
        std::size_t samples, columns;
        std::vector<std::size_t> expected;
    };
    // The expected columns follow floor(col * samples / columns): with 10 samples over 4 columns
    // that gives 0, 2, 5 and 7, so sample 9 never shows; with fewer samples than columns, each
    // sample repeats over a run of columns.
    const Case cases[] = {
        {2, 10, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {1, 3, {0, 0, 0}},
        {10, 4, {0, 2, 5, 7}}, // more samples than columns: skipped, the newest not shown
        {3, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> got;
        for (std::size_t col = 0; col < c.columns; ++col) got.push_back(sample_index(col, c.columns, c.samples));
        EXPECT_EQ(got, c.expected) << c.samples << " over " << c.columns;
    }
}

TEST(ChartGeometry, FloatsBecomeIndicesWithoutOverflow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and negative values give 0, fractions are cut toward zero, and anything past the uint32
    // range, infinity included, saturates at its maximum.
    EXPECT_EQ(truncate_saturating(nan), 0u);
    EXPECT_EQ(truncate_saturating(-3.7), 0u);
    EXPECT_EQ(truncate_saturating(3.99), 3u);
    EXPECT_EQ(truncate_saturating(1e300), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(truncate_saturating(std::numeric_limits<double>::infinity()), std::numeric_limits<std::uint32_t>::max());
}

TEST(ResampleSeries, HalfRowPerColumn)
{
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* what;
        Series series;
        std::size_t columns;
        std::uint64_t max;
        std::uint32_t half_rows;
        std::vector<std::uint32_t> expected;
    };
    // Results count half-rows from the top, so with 10 half-rows a value of 0 sits on half-row 9
    // and the full scale on 0; 25 of 100 gives 7 and 99 gives 0. Values above the scale clamp to
    // the top, a scale of 0 still puts 0 at the bottom, the largest uint64 values resample without
    // overflow, and an empty series gives an empty result whatever the column count.
    const Case cases[] = {
        {"0 at the bottom, the scale at the top", {0, 100}, 4, 100, 10, {9, 9, 0, 0}},
        {"between", {50, 25, 99, 1}, 4, 100, 10, {5, 7, 0, 9}},
        {"above the scale", {57, 200}, 2, 57, 6, {0, 0}},
        {"a scale of 0", {0, 3}, 2, 0, 6, {5, 0}},
        {"huge values", {kHuge, kHuge / 2}, 2, kHuge, 20, {0, 10}},
        {"an empty series", {}, 3, 100, 10, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resample_series(c.series, c.columns, c.max, c.half_rows), c.expected) << c.what;
}

TEST(AreaChart, FillsUnderTheLineAndLabelsTheScale)
{
    // The two samples spread over the columns: 0 fills only the lower half of the bottom row, and
    // 100 rises to the upper half of the top row; the scale labels are written over the right-hand
    // columns, so they cover part of the full column.
    Buffer b = panel_buffer(10, 5);
    const Series data{0, 100};
    draw_area_chart({.data = data, .max = 100, .color = palette::ACCENT}, b.area(), b);
    EXPECT_EQ(symbol_rows(b), (Rows{
                                  "     ▀▀100",
                                  "     ███75",
                                  "     ███50",
                                  "     ███25",
                                  "▄▄▄▄▄████0",
                              }));
    EXPECT_EQ(fg_rows(b), (Rows{
                              ".....AADDD",
                              ".....aaaDD",
                              ".....aaaDD",
                              ".....aaaDD",
                              "AAAAAaaaaD",
                          }));
    // A point in a lower half shows above the terminal's own background.
    EXPECT_EQ(bg_rows(b)[4], ".....bbbbb");
    // The top row keeps the panel background on every cell, including under the label and the
    // upper half block.
    EXPECT_EQ(bg_rows(b)[0], "bbbbbbbbbb");
}

TEST(AreaChart, OverlayAndThresholdLinesGoOnlyWhereNothingElseIs)
{
    Buffer b = panel_buffer(12, 10);
    const Series data{0, 0};
    const Series second{100, 50};
    // Ten rows give 20 half-rows, so warn 0.85 lands on half-row 3 (row 1) and crit 0.95 on
    // half-row 1 (row 0). The overlay's 100 takes the top half of row 0 and its 50 takes half-row
    // 10, the top of row 5; the crit line only shows in columns 6 to 8 of row 0, between the
    // overlay and the label.
    draw_area_chart({.warn = 0.85,
                     .crit = 0.95,
                     .overlay = AreaChart::Overlay{second, palette::PINK},
                     .data = data,
                     .max = 100,
                     .color = palette::VIOLET},
                    b.area(), b);
    EXPECT_EQ(symbol_rows(b), (Rows{
                                  "▀▀▀▀▀▀╌╌╌100",
                                  "╌╌╌   ╌╌╌   ",
                                  "          75",
                                  "            ",
                                  "          50",
                                  "      ▀▀▀▀▀▀",
                                  "          25",
                                  "            ",
                                  "            ",
                                  "▄▄▄▄▄▄▄▄▄▄▄0",
                              }));
    EXPECT_EQ(fg_rows(b), (Rows{
                              "PPPPPPCCCDDD",
                              "WWW...WWW...",
                              "..........DD",
                              "............",
                              "..........DD",
                              "......PPPPPP",
                              "..........DD",
                              "............",
                              "............",
                              "VVVVVVVVVVVD",
                          }));
}

TEST(AreaChart, TooSmallOrTooShortDrawsNothing)
{
    const Series two{40, 60}, one{40};
    struct Case {
        std::uint16_t w, h;
        const Series* data;
    };
    // A width of 3, a height of 2 and a single sample each leave the buffer exactly as it was,
    // threshold lines included.
    for (const Case& c : {Case{3, 10, &two}, Case{10, 2, &two}, Case{10, 10, &one}}) {
        Buffer b(c.w, c.h);
        const Buffer before = b;
        draw_area_chart({.warn = 0.8, .crit = 0.9, .data = *c.data, .max = 100, .color = palette::GOOD}, b.area(), b);
        EXPECT_EQ(b.cells(), before.cells()) << c.w << "x" << c.h << " with " << c.data->size() << " samples";
    }
}

// A rate's scale is the largest sample, no percentage: whatever it is, no 0 to
// 100 labels beside it.
TEST(AreaChart, LabelsOnlyOnAPercentScale)
{
    const Series data{0, 0};
    // 57 and 101 are not percentages and 100 is the scale itself: the label on the top row depends
    // only on the percent flag, for both views.
    for (const std::uint64_t max : {57u, 100u, 101u}) {
        for (const bool percent : {true, false}) {
            Buffer b(8, 6);
            draw_area_chart({.data = data, .max = max, .color = palette::ACCENT, .percent_axis = percent}, b.area(), b);
            EXPECT_EQ(symbol_rows(b)[0] == "     100", percent) << max;
            Buffer h(8, 6);
            draw_horizon_chart(h, h.area(), data, max, palette::ACCENT, std::nullopt, percent);
            EXPECT_EQ(symbol_rows(h)[0] == "     100", percent) << max;
        }
    }
}

TEST(HorizonChart, BarsInThreeShadesByHeight)
{
    Buffer b = panel_buffer(4, 5);
    // 150 is above the scale and clamps to a full column, while 50 fills five half-rows and ends
    // in a lower half block on row 2.
    const Series series{0, 50, 150, 25};
    draw_horizon_chart(b, b.area(), series, 100, palette::ACCENT, std::nullopt);
    // 25 % of 10 half-rows is 2.5: the bar takes 3, the half going up.
    EXPECT_EQ(symbol_rows(b), (Rows{
                                  "  █ ",
                                  "  █ ",
                                  " ▄█ ",
                                  " ██▄",
                                  " ███",
                              }));
    // The shade follows the height of the top of what a cell fills: on row 3 the full cells of the
    // taller bars share one shade, and the 25 bar's lower half block, one half-row lower, takes
    // the bottom shade.
    EXPECT_EQ(fg_rows(b), (Rows{
                              "..A.",
                              "..A.",
                              ".nn.",
                              ".nna",
                              ".aaa",
                          }));
}

TEST(HorizonChart, BarsCoverThresholdLines)
{
    Buffer b = panel_buffer(12, 10);
    const Series series{100, 0};
    // A full bar in columns 0 to 5 hides both threshold lines there, so the dashes only show in
    // columns 6 to 8, where the bar for 0 leaves the cells blank.
    draw_horizon_chart(b, b.area(), series, 100, palette::ACCENT, Thresholds{0.8, 0.9});
    EXPECT_EQ(symbol_rows(b), (Rows{
                                  "██████╌╌╌100",
                                  "██████╌╌╌   ",
                                  "██████    75",
                                  "██████      ",
                                  "██████    50",
                                  "██████      ",
                                  "██████    25",
                                  "██████      ",
                                  "██████      ",
                                  "██████     0",
                              }));
    EXPECT_EQ(fg_rows(b), (Rows{
                              "AAAAAACCCDDD",
                              "AAAAAAWWW...",
                              "AAAAAA....DD",
                              "AAAAAA......",
                              "nnnnnn....DD",
                              "nnnnnn......",
                              "nnnnnn....DD",
                              "aaaaaa......",
                              "aaaaaa......",
                              "aaaaaa.....D",
                          }));
}

TEST(ThresholdLines, RowOfEachLine)
{
    // The rows follow from the fractions in double precision: 1 - 0.8 is a
    // little under 0.2, so at 20 half-rows the warning line is half-row 3.
    struct Case {
        std::uint16_t h;
        double warn, crit;
        int warn_row, crit_row; // -1: not drawn
    };
    const Case cases[] = {
        {10, 0.8, 0.9, 1, 0},
        {10, 0.85, 0.95, 1, 0},
        {20, 0.8, 0.9, 3, 1},
        {5, 0.8, 0.9, 0, -1}, // both on the top row: the critical line finds no blank cell
    };
    const Series zeros{0, 0};
    // Each case runs through both views, which must put the lines on the same rows.
    for (const Case& c : cases) {
        for (const bool horizon : {false, true}) {
            Buffer b(12, c.h);
            if (horizon)
                draw_horizon_chart(b, b.area(), zeros, 100, palette::ACCENT, Thresholds{c.warn, c.crit});
            else
                draw_area_chart({.warn = c.warn, .crit = c.crit, .data = zeros, .max = 100, .color = palette::ACCENT},
                                b.area(), b);
            int warn_row = -1, crit_row = -1;
            // Both lines start their runs of three dashes at columns 0 and 6, so checking those
            // two columns finds a line even where a label or a bar covers one of its runs.
            for (int y = 0; y < c.h; ++y) {
                const term::Cell& first = *b.cell(0, static_cast<std::uint32_t>(y));
                const term::Cell& seventh = *b.cell(6, static_cast<std::uint32_t>(y));
                for (const term::Cell* cell : {&first, &seventh}) {
                    if (cell->symbol() != "╌") continue;
                    if (cell->fg == palette::WARN_LINE) warn_row = y;
                    if (cell->fg == palette::CRIT_LINE) crit_row = y;
                }
            }
            EXPECT_EQ(warn_row, c.warn_row) << (horizon ? "horizon " : "area ") << c.h << " " << c.warn;
            EXPECT_EQ(crit_row, c.crit_row) << (horizon ? "horizon " : "area ") << c.h << " " << c.crit;
        }
    }
}

TEST(ThresholdLines, ThreeDrawnThreeSkippedIntoBlanksOnly)
{
    Buffer b(14, 2);
    // Pre-filled cells stand in for anything drawn before the line, which may only go into blank
    // cells.
    b.cell_mut(1, 0)->set_symbol("·");
    b.cell_mut(7, 0)->set_symbol("x");
    draw_horizon_threshold_line(b, b.area(), 1, palette::WARN);
    // The line keeps a pattern of three dashes and three gaps from the area's left edge, so the
    // cells holding "·" and "x" keep their symbols and the other cells of their runs still get
    // dashes.
    EXPECT_EQ(symbol_rows(b)[0], "╌·╌   ╌x╌   ╌╌");
    // The colour passed in is not the one stored: WARN gives the cells WARN_LINE as their
    // foreground.
    EXPECT_EQ(b.cell(0, 0)->fg, palette::WARN_LINE);
    // A half-row below the area draws nothing.
    const Buffer before = b;
    // A one-row area holds only half-rows 0 and 1, so half-row 2 is past its bottom.
    draw_horizon_threshold_line(b, {0, 0, 14, 1}, 2, palette::WARN);
    EXPECT_EQ(b.cells(), before.cells());
}

// Every size, also areas that reach past the buffer, with histories that
// hold extreme values: nothing outside the area changes.
TEST(ChartViews, AnySizeDrawsInsideItsArea)
{
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    // Histories: the plain two-sample case, three samples, values at and near the uint64 limit,
    // and a single sample, which draws nothing.
    const Series histories[] = {{0, 0}, {100, 0, 50}, {kHuge, 0, kHuge / 3, 7}, {5}};
    using Draw = void (*)(Buffer&, Rect, const Series&, std::uint64_t, const Series&);
    const std::pair<const char*, Draw> views[] = {
        {"area",
         [](Buffer& b, Rect r, const Series& data, std::uint64_t max, const Series& overlay) {
             // Thresholds outside 0 to 1 (crit 1.5 here, warn -0.5 for the horizon view) must not
             // place a line outside the area.
             draw_area_chart({.warn = 0.8,
                              .crit = 1.5,
                              .overlay = AreaChart::Overlay{overlay, palette::ORANGE},
                              .data = data,
                              .max = max,
                              .color = palette::YELLOW},
                             r, b);
         }},
        {"horizon",
         [](Buffer& b, Rect r, const Series& data, std::uint64_t max, const Series&) {
             draw_horizon_chart(b, r, data, max, palette::GOOD, Thresholds{-0.5, 0.9});
         }},
    };
    const std::uint16_t widths[] = {1, 2, 3, 4, 5, 6, 7, 9, 12, 20, 33, 57, 100, 160, 300};
    const std::uint16_t heights[] = {1, 2, 3, 4, 5, 6, 8, 11, 20, 45, 100};
    for (const auto& [name, draw] : views) {
        for (const std::uint16_t w : widths) {
            for (const std::uint16_t h : heights) {
                // A margin of marks around the area, and an area that sticks
                // out of the buffer by half its size.
                const Rect areas[] = {Rect{2, 2, w, h}, Rect{static_cast<std::uint16_t>(w / 2 + 4),
                                                             static_cast<std::uint16_t>(h / 2 + 4), w, h}};
                for (const Rect& area : areas) {
                    Buffer b = marked_around(w + 4, h + 4, area);
                    for (const Series& data : histories)
                        for (const std::uint64_t max : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100}, kHuge})
                            draw(b, area, data, max, histories[1]);
                    // ASSERT stops the whole sweep at the first size and position that writes
                    // outside its area, so one fault does not flood the output.
                    ASSERT_TRUE(drawn_inside(b, area))
                        << name << " " << w << "x" << h << " at " << area.x << "," << area.y;
                }
            }
        }
    }
}

} // namespace
} // namespace velto::ui
