#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <vector>

#include "term/buffer.hpp"
#include "model/state.hpp"
#include "ui/candlestick.hpp"
#include "ui/palette.hpp"
#include "unit/ui/chart_grid.hpp"
#include "unit/ui/marked_buffer.hpp"

namespace velto::ui {
namespace {

using namespace chart_test;
using model::Candle;
using term::Buffer;
using term::Rect;
using test::drawn_inside;
using test::marked_around;

Candle flat(float v) { return {.mean = v, .low = v, .high = v, .q1 = v, .q3 = v}; }

TEST(CandlestickChart, WicksBodiesMeansLinesGridAndLabels)
{
    Buffer b(8, 10);
    const std::deque<Candle> candles{
        {.mean = 50, .low = 38.1f, .high = 60.2f, .q1 = 42.86f, .q3 = 54.08f},
        flat(100),
        {.mean = 62, .low = 55, .high = 80, .q1 = 58, .q3 = 72},
    };
    draw_candlestick_chart(b, b.area(), candles);
    // Three candles in columns 2, 4 and 6. The wick of the newest stops at
    // the warning dashes; its guide runs through blanks and dots only; the
    // labels cover everything.
    EXPECT_EQ(symbol_rows(b), (Rows{
                                  "╌╌╌ ─100",
                                  "╌╌╌   ╌╌",
                                  "·   · 75",
                                  "╌╌│   ●╌",
                                  "· ─ · 50",
                                  "  ▀     ",
                                  "      25",
                                  "·   ·   ",
                                  "        ",
                                  "       0",
                              }));
    EXPECT_EQ(fg_rows(b), (Rows{
                              "ccc.mDDD",
                              "www...ww",
                              "g...g.DD",
                              "uuk...Au",
                              "g.m.g.DD",
                              "..o.....",
                              "......DD",
                              "g...g...",
                              "........",
                              ".......D",
                          }));
}

TEST(CandlestickChart, NewestCandlesFillFromTheRight)
{
    struct Case {
        std::uint16_t w;
        std::size_t candles;
        std::vector<std::uint32_t> columns;
    };
    std::vector<std::uint32_t> first_twenty;
    for (std::uint32_t x = 0; x < 40; x += 2) first_twenty.push_back(x);
    const Case cases[] = {
        {100, 2, {96, 98}},
        {40, 60, first_twenty},
        {7, 3, {1, 3, 5}},
        {7, 5, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        Buffer b(c.w, 10);
        const std::deque<Candle> candles(c.candles, flat(60));
        draw_candlestick_chart(b, b.area(), candles);
        // A mean of 60 is half-row 7 of 20: row 3, where no label lies.
        std::vector<std::uint32_t> columns;
        for (std::uint32_t x = 0; x < c.w; ++x) {
            const auto symbol = b.cell(x, 3)->symbol();
            if (symbol == "─" || symbol == "●") columns.push_back(x);
        }
        EXPECT_EQ(columns, c.columns) << c.candles << " candles in " << c.w << " columns";
        EXPECT_EQ(b.cell(c.w - 2, 3)->symbol(), "●");
    }
}

TEST(CandlestickChart, ExtremesLandOnTheEdges)
{
    struct Case {
        float value;
        std::uint32_t row;
        const char* body; // the body's half block, before the mean covers it
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four rows: no labels over the marker.
    const Case cases[] = {{100, 0, "▀"}, {250, 0, "▀"}, {0, 3, "▄"}, {-20, 3, "▄"}, {nan, 0, "▀"}};
    for (const Case& c : cases) {
        Buffer b(6, 4);
        const std::deque<Candle> candles{flat(c.value), flat(c.value)};
        draw_candlestick_chart(b, b.area(), candles);
        EXPECT_EQ(b.cell(2, c.row)->symbol(), "─") << c.value;
        EXPECT_EQ(b.cell(2, c.row)->fg, term::Color::hex(0x2784AD)) << c.value;
        EXPECT_EQ(b.cell(4, c.row)->symbol(), "●") << c.value;
        // Without the mean the body shows in the same cell.
        std::deque<Candle> bodies{flat(c.value), flat(c.value)};
        for (Candle& candle : bodies) candle.mean = 50;
        Buffer d(6, 4);
        draw_candlestick_chart(d, d.area(), bodies);
        EXPECT_EQ(d.cell(2, c.row)->symbol(), c.body) << c.value;
    }
}

TEST(CandlestickChart, SizeGates)
{
    const std::deque<Candle> candles{flat(40), flat(60)};
    for (const Rect area : {Rect{0, 0, 5, 10}, Rect{0, 0, 20, 3}}) {
        Buffer b(20, 10);
        draw_candlestick_chart(b, area, candles);
        EXPECT_EQ(b.cells(), Buffer(20, 10).cells()) << area.width << "x" << area.height;
    }
    // Labels from five rows up.
    for (const std::uint16_t h : std::initializer_list<std::uint16_t>{4, 5}) {
        Buffer b(10, h);
        draw_candlestick_chart(b, b.area(), candles);
        EXPECT_EQ(symbol_rows(b)[0].ends_with("100"), h == 5) << h;
    }
}

// Every size, also areas that reach past the buffer, with candles that hold
// extreme values: nothing outside the area changes.
TEST(CandlestickChart, AnySizeDrawsInsideItsArea)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::deque<Candle> candles;
    for (int i = 0; i < 200; ++i)
        candles.push_back({.mean = float(i % 101), .low = -inf, .high = inf, .q1 = nan, .q3 = 1e30f});
    const std::uint16_t widths[] = {1, 2, 5, 6, 7, 8, 13, 40, 100, 160, 300};
    const std::uint16_t heights[] = {1, 3, 4, 5, 6, 10, 21, 45, 100};
    for (const std::uint16_t w : widths) {
        for (const std::uint16_t h : heights) {
            // A margin of marks around the area, and an area that sticks out
            // of the buffer by half its size.
            const Rect areas[] = {Rect{2, 2, w, h}, Rect{static_cast<std::uint16_t>(w / 2 + 4),
                                                         static_cast<std::uint16_t>(h / 2 + 4), w, h}};
            for (const Rect& area : areas) {
                Buffer b = marked_around(w + 4, h + 4, area);
                draw_candlestick_chart(b, area, candles);
                draw_candlestick_chart(b, area, std::deque<Candle>{});
                ASSERT_TRUE(drawn_inside(b, area)) << w << "x" << h << " at " << area.x << "," << area.y;
            }
        }
    }
}

} // namespace
} // namespace velto::ui
