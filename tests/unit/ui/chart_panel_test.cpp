/*
 * Tests draw_chart_panel by drawing a whole panel into a Buffer and reading rows back as text, as
 * one letter per colour through the chart legend, or as bold marks. Each test fills the sparkline
 * rings, sample times and candles of a StateFixture's state, then sets chart_metric and horizon to
 * choose the view before drawing. The cases cover the frame alone below a size gate, the tab row
 * with the view's name and a span-and-interval footer, the title row with its value, name and
 * threshold legend, and a chart area that must match the chosen view drawn alone. Cases inside one
 * loop share the histories pushed before it, and each draw uses a fresh buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/layout.hpp"
#include "term/text_width.hpp"
#include "ui/area_chart.hpp"
#include "ui/candlestick.hpp"
#include "ui/chart.hpp"
#include "ui/horizon_chart.hpp"
#include "ui/palette.hpp"
#include "unit/model/state_fixture.hpp"
#include "unit/ui/chart_grid.hpp"

namespace velto::ui {
namespace {

using namespace chart_test;
using model::ChartMetric;
using term::Buffer;
using term::Rect;

// Pushes in list order, so the last value becomes the newest sample of the ring.
void push_all(model::SparklineBuf& ring, std::initializer_list<std::uint64_t> values)
{
    for (const std::uint64_t v : values) ring.push(v);
}

// With the default x and width it reads row y from column 0 to its end, which is how the tests
// compare whole rows including both borders.
std::string row_of(const Buffer& b, std::uint32_t y, std::uint32_t x = 0, std::uint32_t width = UINT16_MAX)
{
    return term::test::text_at(b, x, y, width);
}

// Drops trailing blanks only, so an all-blank row becomes "" while leading spaces stay and still
// count.
std::string trim_right(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The panel's chart area for an area of the given size at the origin.
Rect chart_area_of(std::uint16_t w, std::uint16_t h)
{
    // Column 1 and row 3 skip the left border, the top border, the tab row and the title row; the
    // height loses those three rows and the bottom border. For 40 x 14 this is {1, 3, 38, 10}.
    // Below 2 x 4 the unsigned arithmetic wraps.
    return {1, 3, static_cast<std::uint16_t>(w - 2), static_cast<std::uint16_t>(h - 4)};
}

// One size too narrow and one too short: the panel keeps its border and background and draws
// nothing inside.
TEST(ChartPanel, BelowTheGateOnlyTheFrame)
{
    velto::test::StateFixture f;
    push_all(f.state.history.cpu_history, {10, 20, 30});
    for (const auto& [w, h] : {std::pair{21, 30}, std::pair{40, 5}}) {
        Buffer b(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        draw_chart_panel(b, b.area(), f.state);
        // The top border is the two corners around w - 2 dashes, built by a lambda called in
        // place.
        EXPECT_EQ(
            row_of(b, 0), "┌" + [&] {
                std::string s;
                for (int i = 0; i < w - 2; ++i) s += "─";
                return s;
            }() + "┐");
        // Every row between the borders is blank once trailing spaces are dropped.
        for (std::uint32_t y = 1; y + 1 < b.area().height; ++y)
            EXPECT_EQ(trim_right(row_of(b, y, 1, b.area().width - 2u)), "") << w << "x" << h << " row " << y;
        // The background reaches every cell, the border included.
        for (const term::Cell& c : b.cells()) EXPECT_EQ(c.bg, palette::BG);
        EXPECT_EQ(b.cell(0, 0)->fg, palette::BORDER);
    }
}

// Samples `step_ms` apart, `count` of them, in the percent histories.
void sampled_every(model::State& state, std::uint64_t step_ms, std::size_t count)
{
    // Sample times start at 1,000,000 and grow by step_ms; CPU, GPU and MEM each get a 50 per
    // step, so their rings stay as long as sample_ms while the network and disk rings stay empty.
    for (std::size_t i = 0; i < count; ++i) {
        state.history.sample_ms.push(1'000'000 + i * step_ms);
        for (model::SparklineBuf* ring :
             {&state.history.cpu_history, &state.history.gpu_history, &state.history.mem_history})
            ring->push(50);
    }
}

TEST(ChartPanel, TabsLabelAndFooter)
{
    // The fixture's first argument shows up as the footer's interval, "750ms" here; the default
    // fixture shows "500ms".
    velto::test::StateFixture f(750);
    sampled_every(f.state, 1000, 61);
    Buffer b(70, 12);
    draw_chart_panel(b, b.area(), f.state);
    EXPECT_EQ(row_of(b, 1), "│ [CPU]  GPU   MEM   NET   DISK   CANDLE                  59s · 750ms│");
    // Border 'r', the selected tab and the CANDLE name in accent 'A', the other tabs dim 'D', and
    // the footer's " · " in the separator colour 's' between the dim span and interval.
    EXPECT_EQ(fg_rows(b)[1], "r.AAAAA.DDDDD.DDDDD.DDDDD.DDDDDD.AAAAAAAA.................DDDsssDDDDDr");
    // Only the selected tab is bold: cell 8 starts the GPU tab and cell 34 the view name, which is
    // accent-coloured yet not bold.
    EXPECT_TRUE(b.cell(2, 1)->bold);
    EXPECT_FALSE(b.cell(8, 1)->bold);
    EXPECT_FALSE(b.cell(34, 1)->bold);

    struct Case {
        ChartMetric metric;
        bool horizon;
        std::string row; // the tab row, up to its footer
    };
    // Brackets move to the selected tab; every metric but CPU names its view AREA, and horizon
    // mode names it HORIZON for any metric.
    const Case cases[] = {
        {ChartMetric::Gpu, false, "  CPU  [GPU]  MEM   NET   DISK   AREA "},
        {ChartMetric::Disk, false, "  CPU   GPU   MEM   NET  [DISK]  AREA "},
        {ChartMetric::Mem, true, "  CPU   GPU  [MEM]  NET   DISK   HORIZON "},
        {ChartMetric::Cpu, true, " [CPU]  GPU   MEM   NET   DISK   HORIZON "},
    };
    for (const Case& c : cases) {
        f.state.chart_metric = c.metric;
        f.state.horizon = c.horizon;
        Buffer t(70, 12);
        draw_chart_panel(t, t.area(), f.state);
        EXPECT_EQ(row_of(t, 1, 1, static_cast<std::uint32_t>(c.row.size())), c.row);
        // DISK is the one metric here with no footer, so its columns stay blank.
        const bool footer = c.metric != ChartMetric::Disk;
        // The 11-column footer ends at column 68, the last inner column.
        EXPECT_EQ(row_of(t, 1, 58, 11), footer ? "59s · 750ms" : "           ") << c.row;
        const auto label_at = c.row.rfind(c.horizon ? "HORIZON" : "AREA");
        // HORIZON, like CANDLE above, takes the accent colour; AREA stays dim.
        EXPECT_EQ(t.cell(1 + static_cast<std::uint32_t>(label_at), 1)->fg, c.horizon ? palette::ACCENT : palette::DIM);
    }
}

// The footer stands only where it leaves the tabs and the view's name whole
// and a blank (" [CPU] ... CANDLE " is 40 columns, "... HORIZON " 41,
// "... AREA " 38), and only for CPU, GPU and MEM.
TEST(ChartPanel, FooterOnlyBesideTheWholeTabRowAndOnlyCpuGpuMem)
{
    velto::test::StateFixture f;
    sampled_every(f.state, 1000, 61);
    struct Case {
        ChartMetric metric;
        bool horizon;
        std::uint16_t inner_width;
        bool footer;
    };
    // Worked widths: the CANDLE row takes 40 columns, a blank 1 and the footer "59s · 500ms" 11,
    // so 52 is the first width with a footer; HORIZON needs 41 + 1 + 11 = 53 and AREA 38 + 1 + 11
    // = 50. NET and DISK get none even at 90.
    const Case cases[] = {
        {ChartMetric::Cpu, false, 51, false},  {ChartMetric::Cpu, false, 52, true},
        {ChartMetric::Cpu, true, 52, false},   {ChartMetric::Cpu, true, 53, true},
        {ChartMetric::Gpu, false, 49, false},  {ChartMetric::Gpu, false, 50, true},
        {ChartMetric::Mem, false, 60, true},   {ChartMetric::Net, false, 90, false},
        {ChartMetric::Disk, false, 90, false},
    };
    for (const Case& c : cases) {
        f.state.chart_metric = c.metric;
        f.state.horizon = c.horizon;
        // Two extra columns hold the left and right borders around the inner width.
        Buffer b(static_cast<std::uint16_t>(c.inner_width + 2), 10);
        draw_chart_panel(b, b.area(), f.state);
        EXPECT_EQ(row_of(b, 1).ends_with("59s · 500ms│"), c.footer) << row_of(b, 1);
        // The view's name stays in the tab row whether or not the footer fits.
        EXPECT_NE(row_of(b, 1).find(c.horizon                      ? "HORIZON "
                                    : c.metric == ChartMetric::Cpu ? "CANDLE "
                                                                   : "AREA "),
                  std::string::npos)
            << row_of(b, 1);
    }
}

// The footer's span is the time the chart's samples cover: at 500 ms, 31
// samples cover 15 s, not "60s"; the candles that fit, when fewer than the
// samples; nothing while there are fewer than two samples.
TEST(ChartPanel, FooterSpanIsTheTimeTheShownSamplesCover)
{
    struct Case {
        std::uint64_t step_ms;
        std::size_t samples;
        std::size_t candles;
        std::uint16_t width;
        const char* footer;
    };
    // Worked spans: 31 samples at 500 ms are 30 steps, 15 s; 120 at 2000 ms are 119 steps, 238 s,
    // read as "4m". With 61 candles at width 70 fewer candles fit than samples, so only their 17s
    // is told; with zero or one sample only the interval remains.
    const Case cases[] = {
        {500, 31, 0, 70, "15s · 500ms"},  {1000, 61, 0, 70, "60s · 500ms"}, {2000, 120, 0, 70, "4m · 500ms"},
        {500, 61, 61, 70, "17s · 500ms"}, {500, 1, 0, 70, "500ms"},         {500, 0, 0, 70, "500ms"},
    };
    for (const Case& c : cases) {
        velto::test::StateFixture f(500, 200);
        sampled_every(f.state, c.step_ms, c.samples);
        // In field order mean 50, low 40, high 60, q1 45, q3 55.
        for (std::size_t i = 0; i < c.candles; ++i) f.state.history.candles.push_back({50, 40, 60, 45, 55});
        Buffer b(c.width, 12);
        draw_chart_panel(b, b.area(), f.state);
        // The footer is preceded by a blank and runs up to the right border.
        EXPECT_TRUE(row_of(b, 1).ends_with(std::string(" ") + c.footer + "│")) << row_of(b, 1);
    }
}

TEST(ChartPanel, TitleRowPerMetric)
{
    struct Case {
        const char* what;
        ChartMetric metric;
        std::function<void(Snapshot&)> fill;
        std::string value, name;
        term::Color color;
    };
    // 42.25 is exact in a float and prints as "42.2%", and the core count comes from the length of
    // per_core_load. Only the first GPU feeds the value and the name. Only the first interface
    // names the network title, and its 999.6 reads "1000 B/s". Disk writes of 999,960 read "1000.0
    // KB/s" rather than "1.0 MB/s". An empty device list still shows the read rate beside "No
    // disks".
    const Case cases[] = {
        {"cpu, a tie to even", ChartMetric::Cpu,
         [](Snapshot& s) {
             s.cpu.name = "Ryzen";
             s.cpu.total_load = 42.25f;
             s.cpu.per_core_load.assign(8, 0.0f);
         },
         "42.2%", "Ryzen · 8-Core", palette::ACCENT},
        {"no gpu", ChartMetric::Gpu, [](Snapshot&) {}, "N/A", "No GPU", palette::DIM},
        {"gpu", ChartMetric::Gpu,
         [](Snapshot& s) {
             s.gpus.push_back({.name = "RTX 4090", .utilization = 37.5f});
             s.gpus.push_back({.name = "second", .utilization = 99.0f});
         },
         "37.5%", "RTX 4090", palette::VIOLET},
        {"memory", ChartMetric::Mem,
         [](Snapshot& s) { s.memory = {.used_percent = 61.35f, .used_gb = 12.25f, .total_gb = 31.9f}; }, "61.3%",
         "12.2 / 31.9 GB", palette::GOOD},
        {"network", ChartMetric::Net,
         [](Snapshot& s) {
             s.network.interfaces.push_back({"eth0", 999.6, 5});
             s.network.interfaces.push_back({"wlan0", 5e6, 5});
         },
         "1000 B/s", "eth0", palette::ORANGE},
        {"no interface", ChartMetric::Net, [](Snapshot&) {}, "0 B/s", "No interface", palette::ORANGE},
        {"disks", ChartMetric::Disk,
         [](Snapshot& s) {
             s.disk.devices.resize(2);
             s.disk.total_read_bytes_per_sec = 1'000'000;
             s.disk.total_write_bytes_per_sec = 999'960;
         },
         "↓1.0 MB/s", "2 dev · ↑1000.0 KB/s", palette::YELLOW},
        {"no disks", ChartMetric::Disk, [](Snapshot& s) { s.disk.total_read_bytes_per_sec = 1000; }, "↓1.0 KB/s",
         "No disks", palette::YELLOW},
    };
    for (const Case& c : cases) {
        velto::test::StateFixture f;
        f.state.chart_metric = c.metric;
        c.fill(f.state.snapshot);
        Buffer b(120, 10);
        draw_chart_panel(b, b.area(), f.state);
        // The title row is a blank, the value, a blank, then the name.
        const std::string expected = " " + c.value + " " + c.name;
        EXPECT_EQ(row_of(b, 2, 1, static_cast<std::uint32_t>(expected.size())).substr(0, expected.size()), expected)
            << c.what;
        // Column 2 holds the first character of the value, right after the border and the leading
        // blank.
        const term::Cell& value = *b.cell(2, 2);
        EXPECT_EQ(value.fg, c.color) << c.what;
        EXPECT_TRUE(value.bold) << c.what;
        // Display width, not byte count, places the name, since values like "↓1.0 MB/s" hold
        // characters wider than one byte.
        const std::size_t name_x = 1 + 1 + term::display_width(c.value) + 1;
        EXPECT_EQ(b.cell(static_cast<std::uint32_t>(name_x), 2)->fg, palette::DIM) << c.what;
        EXPECT_FALSE(b.cell(static_cast<std::uint32_t>(name_x), 2)->bold) << c.what;
    }
}

TEST(ChartPanel, LegendWhenTheTitleRowHasRoom)
{
    velto::test::StateFixture f;
    f.state.snapshot.cpu.name = "Ryzen";
    f.state.snapshot.cpu.total_load = 42.25f;
    f.state.snapshot.cpu.per_core_load.assign(8, 0.0f);
    // L = 5 + 15 bytes ("·" takes two): no legend at 51 columns, one at 52.
    struct Case {
        ChartMetric metric;
        std::uint16_t width;
        std::string tail;
    };
    // At 60 columns the 21-column title is padded to 30 before the 22-column legend, so the legend
    // ends at inner column 52, not at the edge. GPU shows the same legend with no GPU present; NET
    // shows none even at 120.
    const Case cases[] = {
        {ChartMetric::Cpu, 51, " 42.2% Ryzen · 8-Core"},
        {ChartMetric::Cpu, 52, " 42.2% Ryzen · 8-Core — warn 80%  — crit 90%"},
        {ChartMetric::Cpu, 60, " 42.2% Ryzen · 8-Core         — warn 80%  — crit 90%"},
        {ChartMetric::Gpu, 60, " N/A No GPU                    — warn 80%  — crit 90%"},
        {ChartMetric::Net, 120, " 0 B/s No interface"},
    };
    for (const Case& c : cases) {
        f.state.chart_metric = c.metric;
        Buffer b(static_cast<std::uint16_t>(c.width + 2), 10);
        draw_chart_panel(b, b.area(), f.state);
        EXPECT_EQ(trim_right(row_of(b, 2, 1, c.width)), c.tail) << c.width;
    }
    f.state.chart_metric = ChartMetric::Cpu;
    Buffer b(62, 10);
    draw_chart_panel(b, b.area(), f.state);
    const std::string fg = fg_rows(b)[2];
    // The legend starts at buffer column 31: each "— " mark takes the WARN or CRIT colour and the
    // words stay dim.
    EXPECT_EQ(fg.substr(31, 22), "!!DDDDDDDDDD##DDDDDDDD");
}

// The chart area of the panel against the view drawn alone with the
// history, scale, colour and lines each metric takes.
TEST(ChartPanel, EachMetricAndModeDrawsItsView)
{
    // The chart area here is {1, 3, 38, 10}; the expected side draws the same histories straight
    // into that area.
    constexpr std::uint16_t W = 40, H = 14;
    const Rect chart = chart_area_of(W, H);
    velto::test::StateFixture f;
    auto& h = f.state.history;
    push_all(h.cpu_history, {10, 95, 40, 70});
    push_all(h.mem_history, {50, 81, 20});
    push_all(h.gpu_history, {5, 90, 60});
    // Two fresh rings of capacity 60 give the GPU view a second history to overlay.
    h.gpu_histories.assign(2, model::SparklineBuf::with_capacity(60));
    push_all(h.gpu_histories[0], {30, 88, 12});
    push_all(h.gpu_histories[1], {70, 10, 96});
    push_all(h.net_rx_history, {0, 57, 20});
    push_all(h.net_tx_history, {80, 3, 0});
    push_all(h.disk_read_history, {400, 0, 100});
    push_all(h.disk_write_history, {10, 20, 30});
    h.candles = {{.mean = 30, .low = 20, .high = 40, .q1 = 25, .q3 = 35},
                 {.mean = 70, .low = 60, .high = 85, .q1 = 65, .q3 = 75}};

    using Draw = std::function<void(Buffer&)>;
    // Percent histories are labelled 0 to 100; the rates' scale is their
    // largest sample, with no labels.
    const auto area = [&](const model::SparklineBuf& ring, std::uint64_t max, term::Color color,
                          std::optional<double> warn, std::optional<double> crit, const model::SparklineBuf* overlay,
                          term::Color overlay_color, bool percent = true) {
        // The ring is captured by reference and read at draw time; thresholds, colours and the
        // overlay pointer are copied.
        return Draw([=, &ring](Buffer& b) {
            AreaChart a{.warn = warn,
                        .crit = crit,
                        .data = ring.contiguous(),
                        .max = max,
                        .color = color,
                        .percent_axis = percent};
            if (overlay) a.overlay = AreaChart::Overlay{overlay->contiguous(), overlay_color};
            draw_area_chart(a, chart, b);
        });
    };
    const auto horizon = [&](const model::SparklineBuf& ring, std::uint64_t max, term::Color color,
                             std::optional<Thresholds> t, bool percent = true) {
        return Draw([=, &ring](Buffer& b) { draw_horizon_chart(b, chart, ring.contiguous(), max, color, t, percent); });
    };
    struct Case {
        const char* what;
        ChartMetric metric;
        bool horizon;
        Draw draw;
    };
    // The network scale of 80 is the largest sample of both rings (rx peaks at 57, tx at 80), and
    // the disk's 400 is the largest read. The GPU area view draws gpu_histories[0] with [1] as a
    // pink overlay, yet its horizon view draws gpu_history. The rate horizons show only received
    // or read data, with no thresholds.
    const Case cases[] = {
        {"cpu candles", ChartMetric::Cpu, false, [&](Buffer& b) { draw_candlestick_chart(b, chart, h.candles); }},
        {"gpu, two gpus", ChartMetric::Gpu, false,
         area(h.gpu_histories[0], 100, palette::VIOLET, 0.85, 0.95, &h.gpu_histories[1], palette::PINK)},
        {"memory", ChartMetric::Mem, false, area(h.mem_history, 100, palette::GOOD, 0.8, 0.9, nullptr, {})},
        {"network, scale of both", ChartMetric::Net, false,
         area(h.net_rx_history, 80, palette::ACCENT, std::nullopt, std::nullopt, &h.net_tx_history, palette::ORANGE,
              false)},
        {"disk", ChartMetric::Disk, false,
         area(h.disk_read_history, 400, palette::YELLOW, std::nullopt, std::nullopt, &h.disk_write_history,
              palette::ORANGE, false)},
        {"cpu horizon", ChartMetric::Cpu, true, horizon(h.cpu_history, 100, palette::ACCENT, Thresholds{0.8, 0.9})},
        {"gpu horizon, first gpu", ChartMetric::Gpu, true,
         horizon(h.gpu_history, 100, palette::VIOLET, Thresholds{0.85, 0.95})},
        {"memory horizon", ChartMetric::Mem, true, horizon(h.mem_history, 100, palette::GOOD, Thresholds{0.8, 0.9})},
        {"network horizon, received only", ChartMetric::Net, true,
         horizon(h.net_rx_history, 80, palette::ACCENT, std::nullopt, false)},
        {"disk horizon, read only", ChartMetric::Disk, true,
         horizon(h.disk_read_history, 400, palette::YELLOW, std::nullopt, false)},
    };

    for (const Case& c : cases) {
        f.state.chart_metric = c.metric;
        f.state.horizon = c.horizon;
        Buffer got(W, H);
        draw_chart_panel(got, got.area(), f.state);
        Buffer expected(W, H);
        // The expected buffer starts with the panel background everywhere, so background letters
        // in the chart area compare equal wherever the view leaves a cell untouched.
        expected.set_style(expected.area(), {.bg = palette::BG});
        c.draw(expected);
        // Symbols, foreground, background and bold are compared inside the chart area only,
        // leaving out the frame, tabs and title.
        EXPECT_TRUE(same_rows(symbol_rows(got, chart), symbol_rows(expected, chart))) << c.what;
        EXPECT_TRUE(same_rows(chart_fg_rows(got, chart), chart_fg_rows(expected, chart))) << c.what;
        EXPECT_TRUE(same_rows(chart_bg_rows(got, chart), chart_bg_rows(expected, chart))) << c.what;
        const auto bold = [](const term::Cell& cell) { return std::string(cell.bold ? "B" : "."); };
        EXPECT_TRUE(same_rows(term::test::area_rows(got, chart, bold), term::test::area_rows(expected, chart, bold)))
            << c.what;
        // At least one non-blank cell, so two views that both draw nothing do not pass by
        // matching.
        EXPECT_TRUE(std::ranges::any_of(symbol_rows(got, chart),
                                        [](const std::string& row) { return row.find_first_not_of(' ') != row.npos; }))
            << c.what << ": drew something";
    }
}

TEST(ChartPanel, ShortHistories)
{
    constexpr std::uint16_t W = 40, H = 14;
    const Rect chart = chart_area_of(W, H);
    struct Case {
        const char* what;
        ChartMetric metric;
        bool horizon;
        std::size_t samples;
        std::size_t candles;
        std::string middle_row; // the chart area's fourth row (the middle of 10)
    };
    // In a 10-row chart area the message lands at chart.y + 4, buffer row 7. At 43 columns it is
    // wider than the 38-column area, so it is cut on the right.
    const Case cases[] = {
        {"no samples", ChartMetric::Cpu, false, 0, 0, "Please Wait... Collecting data. (0 samples)"},
        {"one sample", ChartMetric::Cpu, false, 1, 1, "Please Wait... Collecting data. (1 samples)"},
        // Every view says it waits for a second sample.
        {"one sample, horizon", ChartMetric::Cpu, true, 1, 1, "Please Wait... Collecting data. (1 samples)"},
        {"one sample, memory", ChartMetric::Mem, false, 1, 0, "Please Wait... Collecting data. (1 samples)"},
    };
    for (const Case& c : cases) {
        velto::test::StateFixture f;
        f.state.chart_metric = c.metric;
        f.state.horizon = c.horizon;
        // Only the CPU and MEM rings are filled; the candle count is set apart, so "one sample,
        // memory" has no candles at all.
        for (std::size_t i = 0; i < c.samples; ++i) {
            f.state.history.cpu_history.push(50);
            f.state.history.mem_history.push(50);
        }
        f.state.history.candles.resize(c.candles);
        Buffer b(W, H);
        draw_chart_panel(b, b.area(), f.state);
        for (std::uint32_t y = chart.y; y < chart.bottom(); ++y) {
            const std::string row = trim_right(row_of(b, y, chart.x, chart.width));
            if (y == chart.y + 4u) {
                // Wider than the 38 columns: cut at the right edge.
                EXPECT_EQ(row, c.middle_row.substr(0, chart.width)) << c.what;
            } else {
                EXPECT_EQ(row, "") << c.what << " row " << y;
            }
        }
    }

    // Centred where it fits, in the dim colour.
    velto::test::StateFixture f;
    // Inner width 68 leaves 25 spare columns around the 43-column message: 12 on the left and 13
    // on the right, so cell 13 is its first letter.
    Buffer b(70, 14);
    draw_chart_panel(b, b.area(), f.state);
    EXPECT_EQ(row_of(b, 7), "│            Please Wait... Collecting data. (0 samples)             │");
    EXPECT_EQ(b.cell(13, 7)->fg, palette::DIM);

    // Cpu with one candle and two samples draws the area view of the samples.
    f.state.history.cpu_history.push(20);
    f.state.history.cpu_history.push(90);
    f.state.history.candles.resize(1);
    Buffer area(70, H);
    draw_chart_panel(area, area.area(), f.state);
    Buffer expected(70, H);
    const Rect wide_chart = chart_area_of(70, H);
    draw_area_chart({.warn = 0.8,
                     .crit = 0.9,
                     .data = f.state.history.cpu_history.contiguous(),
                     .max = 100,
                     .color = palette::ACCENT},
                    wide_chart, expected);
    // Rows of the chart area are compared over the inner columns 1 to 68.
    for (std::uint32_t y = wide_chart.y; y < wide_chart.bottom(); ++y)
        EXPECT_EQ(row_of(area, y, 1, 68), row_of(expected, y, 1, 68)) << y;
    EXPECT_EQ(row_of(area, 1, 1, 40), " [CPU]  GPU   MEM   NET   DISK   CANDLE ");
}

TEST(ChartPanel, NetworkScaleIsAtLeastOne)
{
    velto::test::StateFixture f;
    f.state.chart_metric = ChartMetric::Net;
    push_all(f.state.history.net_rx_history, {0, 0, 0});
    push_all(f.state.history.net_tx_history, {0, 0, 0});
    Buffer b(30, 10);
    draw_chart_panel(b, b.area(), f.state);
    // Every sample at the bottom: the line's lower half blocks on the last
    // row, and no percent labels beside a rate.
    EXPECT_EQ(row_of(b, 8), "│▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄│");
    // Row 8 is the last chart row of this 30 x 10 panel and row 3 its first. All-zero rates still
    // draw a bottom line, and the top row stays blank because rates carry no percent labels.
    EXPECT_EQ(row_of(b, 3), "│                            │");
}

// Before the first sample the title says figures are coming; a machine
// without a GPU says so in the GPU chart; a chart area of two rows says what
// shows the chart.
TEST(ChartPanel, SaysWhatItCannotShow)
{
    velto::test::StateFixture f;
    f.state.sampled = false;
    // Disk is left out of this loop; for CPU, GPU, MEM and NET the unsampled title shows no "0.0"
    // figure and no "No GPU" or "No interface" notice.
    for (const ChartMetric metric : {ChartMetric::Cpu, ChartMetric::Gpu, ChartMetric::Mem, ChartMetric::Net}) {
        f.state.chart_metric = metric;
        Buffer b(70, 14);
        draw_chart_panel(b, b.area(), f.state);
        EXPECT_TRUE(row_of(b, 2).starts_with("│ Waiting...  ")) << row_of(b, 2);
        EXPECT_EQ(row_of(b, 2).find("0.0"), std::string::npos) << row_of(b, 2);
        EXPECT_EQ(row_of(b, 2).find("No"), std::string::npos) << row_of(b, 2);
    }

    f.state.sampled = true;
    f.state.chart_metric = ChartMetric::Gpu;
    Buffer none(70, 14);
    draw_chart_panel(none, none.area(), f.state);
    // Row 7 is the middle of the chart area, where the platform notice's body stands once a sample
    // has shown no GPU.
    EXPECT_NE(row_of(none, 7).find(init_platform_notice().body), std::string::npos) << row_of(none, 7);

    f.state.chart_metric = ChartMetric::Cpu;
    // chart_area_of(80, 6) would give a chart only two rows high, too short to draw, so the panel
    // points to a taller terminal or the process view instead.
    Buffer flat(80, 6); // inner 78 x 4: tabs, title and two rows
    draw_chart_panel(flat, flat.area(), f.state);
    EXPECT_NE(row_of(flat, 3).find("Taller terminal for the chart (or press p for the processes)"), std::string::npos)
        << row_of(flat, 3);
}

} // namespace
} // namespace velto::ui
