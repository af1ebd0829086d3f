#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "ui/bottom_strip.hpp"
#include "unit/ui/view_grid.hpp"

namespace velto::ui {
namespace {

using namespace test;
using term::Buffer;
using term::Rect;

TEST(BottomStrip, EmptySnapshotShowsWaitingNoticeZerosAndEmptyBars)
{
    Buffer b(100, 8);
    draw_bottom_strip(b, b.area(), Snapshot{}, {});
    // Panels of 25, 30, 22 and 23 columns.
    EXPECT_EQ(row_text(b, 0), "┌ CPU " + repeat("─", 18) + "┐" + "┌ GPU No GPU" + repeat("─", 17) + "┐" +
                                  "┌ MEM 0.0 / 0.0 GB" + repeat("─", 3) + "┐" + "┌ NET " + repeat("─", 16) + "┐");
    EXPECT_EQ(row_text(b, 1), "│Waiting for data..." + spaces(4) + "││No GPU detected" + spaces(13) + "││Used" +
                                  spaces(11) + "0.0% ││↓ 0 B/s" + spaces(14) + "│");
    EXPECT_EQ(row_text(b, 2),
              "│" + spaces(23) + "││" + spaces(28) + "││" + spaces(20) + "││↑ 0 B/s" + spaces(14) + "│");
    EXPECT_EQ(fg_rows(b, {1, 1, 19, 1}), Rows{std::string(19, 'D')});
    EXPECT_EQ(fg_rows(b, {26, 1, 15, 1}), Rows{std::string(15, 'D')});
    EXPECT_EQ(fg_rows(b, {0, 0, 12, 1}), Rows{"rAAAAArrrrrr"});
    EXPECT_EQ(bold_rows(b, {0, 0, 12, 1}), Rows{".BBBBB......"});
    EXPECT_EQ(fg_rows(b, {55, 0, 18, 1}), Rows{"rGGGGGDDDDDDDDDDDD"});
    // The Used bar: ten empty cells on the track colour, then the value.
    EXPECT_EQ(bg_rows(b, {56, 1, 20, 1}), Rows{"bbbbbttttttttttbbbbb"});
    EXPECT_EQ(fg_rows(b, {78, 1, 7, 2}), (Rows{"AAMMMMM", "OOMMMMM"}));
    EXPECT_EQ(bg_rows(b, b.area())[4], std::string(100, 'b'));
}

TEST(BottomStrip, MetricRowBarsColoursAndWidthGate)
{
    struct Case {
        std::uint16_t width;
        const char* label;
        float value;
        const char* unit;
        term::Color base;
        float scale;
        std::string value_text; // "" when the row stays blank
        std::size_t bar, filled;
        char color;
    };
    const Case cases[] = {
        {20, "Temp", 100.0f, "°C", palette::ORANGE, 105.0f, "100.0°C", 7, 7, 'C'}, // p 95.2: red
        {20, "Temp", 85.0f, "°C", palette::ORANGE, 100.0f, "85.0°C", 8, 7, 'W'},   // 6.8 cells: 7
        {21, "Used", 25.0f, "%", palette::GOOD, 100.0f, "25.0%", 10, 3, 'G'},      // 2.5 cells: 3
        {21, "Powr", 0.0f, "W", palette::ORANGE, 200.0f, "0.0W", 11, 0, 'O'},
        {14, "Util", 65.0f, "%", palette::VIOLET, 100.0f, "65.0%", 3, 2, 'V'},
        {13, "Temp", 65.0f, "°C", palette::WARN, 105.0f, "", 0, 0, '.'}, // narrower than text + 8
    };
    for (const Case& c : cases) {
        Buffer b(c.width, 1);
        draw_strip_panel(b, b.area(), c.label, c.value, c.unit, c.base, c.scale);
        if (c.value_text.empty()) {
            EXPECT_EQ(b.cells(), Buffer(c.width, 1).cells()) << c.width;
            continue;
        }
        EXPECT_EQ(row_text(b, 0), std::string(c.label) + spaces(1 + c.bar) + c.value_text + " ") << c.value;
        const std::string bg = "....." + std::string(c.filled, c.color) + std::string(c.bar - c.filled, 't') +
                               std::string(c.width - 5 - c.bar, '.');
        EXPECT_EQ(bg_rows(b, b.area()), Rows{bg}) << c.value;
        EXPECT_EQ(fg_rows(b, b.area())[0].substr(0, 4), "DDDD");
        EXPECT_EQ(fg_rows(b, b.area())[0][5 + c.bar], 'M');
    }
}

Snapshot with_cores(std::size_t n, float load, bool temp_and_power)
{
    Snapshot s;
    s.cpu.name = "Test CPU";
    s.cpu.per_core_load.assign(n, load);
    if (temp_and_power) {
        s.cpu.temperature = 50.0f;
        s.cpu.power = 40.0f;
    }
    return s;
}

TEST(BottomStrip, CoreGridKeepsToItsRowsAndShortensCrampedCells)
{
    // CPU panel 34 wide (inner 32 x 6): 4 columns of 8; with temperature
    // and power the grid gets 2 rows, so only cores 0 to 7 show.
    Buffer b(136, 8);
    const std::vector<std::uint64_t> history = {50, 100};
    draw_bottom_strip(b, b.area(), with_cores(16, 50.0f, true), {.cpu = history});
    EXPECT_EQ(text_at(b, 1, 1, 32), "C0 50%  C1 50%  C2 50%  C3 50%  ");
    EXPECT_EQ(text_at(b, 1, 2, 32), "C4 50%  C5 50%  C6 50%  C7 50%  ");
    EXPECT_EQ(text_at(b, 1, 3, 4), "Temp");
    EXPECT_EQ(text_at(b, 1, 4, 4), "Powr");
    EXPECT_EQ(text_at(b, 1, 5, 2), "▄█"); // one sparkline row, CPU history on a scale of 100
    EXPECT_EQ(fg_rows(b, {1, 5, 2, 1}), Rows{"AA"});
    EXPECT_EQ(text_at(b, 1, 6, 32), spaces(32));

    // Inner 36: 4 columns of 9; "C12" and "45.0%" leave no room for a bar.
    Buffer c(152, 8);
    draw_bottom_strip(c, c.area(), with_cores(16, 45.0f, false), {});
    EXPECT_EQ(text_at(c, 1, 4, 9), "C12 45%  ");
    EXPECT_EQ(fg_rows(c, {1, 4, 7, 1}), Rows{"AAAAAAA"});

    // Cells of 20: label, bar, value and a blank before the next cell's
    // label, so no value runs into the next label; colours by load.
    Buffer d(328, 8);
    Snapshot s = with_cores(3, 50.0f, false);
    s.cpu.per_core_load = {50.0f, 80.0f, 95.0f};
    draw_bottom_strip(d, d.area(), s, {});
    EXPECT_EQ(text_at(d, 1, 1, 60), "C0" + spaces(12) + "50.0% C1" + spaces(12) + "80.0% C2" + spaces(12) + "95.0% ");
    EXPECT_EQ(bg_rows(d, {3, 1, 11, 1}), Rows{"AAAAAAttttt"});
    EXPECT_EQ(bg_rows(d, {23, 1, 11, 1}), Rows{"WWWWWWWWWtt"});
    EXPECT_EQ(bg_rows(d, {43, 1, 11, 1}), Rows{"CCCCCCCCCCt"});
    EXPECT_EQ(fg_rows(d, {1, 1, 2, 1}), Rows{"DD"});
    EXPECT_EQ(fg_rows(d, {14, 1, 6, 1}), Rows{"MMMMMM"});
}

TEST(BottomStrip, GpuRowsVramAndSparklineScale)
{
    Snapshot s;
    s.gpus.push_back(GpuStats{.name = "RTX 4090 with a long name for the title",
                              .utilization = 0.0f,
                              .vram_used_mb = 7372.8f,
                              .vram_total_mb = 8192.0f,
                              .temperature = 85.0f,
                              .power_watts = 175.0f});
    const std::vector<std::uint64_t> zeros(10, 0);
    Buffer b(100, 10);
    draw_bottom_strip(b, b.area(), s, {.gpu = zeros});
    // GPU panel: 30 columns from x 25, inner 28 x 8; title detail cut to 20 bytes.
    EXPECT_EQ(text_at(b, 25, 0, 30), "┌ GPU RTX 4090 with a l..." + repeat("─", 3) + "┐");
    EXPECT_EQ(text_at(b, 26, 1, 28), "Util" + spaces(19) + "0.0% ");
    EXPECT_EQ(text_at(b, 26, 2, 28), "VRAM" + spaces(18) + "7.2 GB");
    EXPECT_EQ(text_at(b, 26, 3, 28), "Temp" + spaces(17) + "85.0°C ");
    EXPECT_EQ(text_at(b, 26, 4, 28), "Powr" + spaces(17) + "175.0W ");
    // VRAM just under 90 %: yellow; 16 cells at 0.9 are 14.4: 14 filled.
    EXPECT_EQ(bg_rows(b, {31, 2, 16, 1}), Rows{"WWWWWWWWWWWWWWtt"});
    // An all-zero history on a scale of 1: blank columns in the GPU colour.
    EXPECT_EQ(text_at(b, 26, 5, 10), spaces(10));
    EXPECT_EQ(fg_rows(b, {26, 8, 10, 1}), Rows{std::string(10, 'V')});
}

TEST(BottomStrip, SwapRowAboveATenthAndTheOldestSamplesFirst)
{
    Snapshot s;
    s.memory.swap_used_percent = 0.1f;
    std::vector<std::uint64_t> history(60);
    std::iota(history.begin(), history.end(), 41); // 41 .. 100
    // MEM panel 40 wide at x 100 (shares of 182: 45, 55, 40, 42), inner 38.
    Buffer b(182, 8);
    draw_bottom_strip(b, b.area(), s, {.mem = history});
    // Swap hidden: a five-row sparkline under the Used row. Column 37 shows
    // sample 38 (78 %: 31 eighths), not the newest (100 %).
    EXPECT_EQ(text_at(b, 138, 2, 1), " ");
    EXPECT_EQ(text_at(b, 138, 3, 1), "▇");
    EXPECT_EQ(text_at(b, 138, 6, 1), "█");
    EXPECT_EQ(fg_rows(b, {138, 6, 1, 1}), Rows{"G"});

    s.memory.swap_used_percent = 0.2f;
    Buffer c(182, 8);
    draw_bottom_strip(c, c.area(), s, {.mem = history});
    EXPECT_EQ(text_at(c, 101, 2, 4), "Swap");
}

// Before the first sample the strip says figures are coming: no invented
// zeros and no GPU notice, which no sample has decided yet.
TEST(BottomStrip, BeforeTheFirstSampleTheFiguresAreComing)
{
    Buffer b(100, 8);
    draw_bottom_strip(b, b.area(), Snapshot{}, {.sampled = false});
    EXPECT_EQ(row_text(b, 0), "┌ CPU " + repeat("─", 18) + "┐" + "┌ GPU " + repeat("─", 23) + "┐" + "┌ MEM " +
                                  repeat("─", 15) + "┐" + "┌ NET " + repeat("─", 16) + "┐");
    EXPECT_EQ(row_text(b, 1), "│Waiting for data..." + spaces(4) + "││Waiting for data..." + spaces(9) +
                                  "││Waiting for data..." + spaces(1) + "││Waiting for data..." + spaces(2) + "│");
}

} // namespace
} // namespace velto::ui
