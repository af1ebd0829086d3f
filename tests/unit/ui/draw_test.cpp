/*
 * Draws each panel, the chart panel and whole frames from a model::State filled with extreme and
 * hostile data, at hundreds of buffer sizes, and checks that nothing is written outside the given
 * area. Layout tests then fix where panels, headers, overlays and the update box land in a 160x45
 * frame and in smaller ones. fill builds the busy state, sizes lists the sizes, and
 * expect_inside_at_every_size pairs each size with a marked buffer two cells larger on every side.
 * Fixed row and column numbers in the layout tests follow from the frame's rule of a ticker at the
 * top, a strip and a status bar at the bottom, and a split band between them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "ui/bottom_strip.hpp"
#include "ui/chart.hpp"
#include "ui/draw.hpp"
#include "ui/process_table.hpp"
#include "ui/update.hpp"
#include "ui/status.hpp"
#include "ui/ticker.hpp"
#include "ui/watchlist.hpp"
#include "unit/model/state_fixture.hpp"
#include "unit/ui/marked_buffer.hpp"
#include "unit/ui/view_grid.hpp"

namespace velto::ui {
namespace {

using namespace test;
using term::Buffer;
using term::Rect;
using velto::test::process;
using velto::test::StateFixture;

// A fixed instant passed to every view that takes the time, so the drawn output does not depend on
// when the test runs.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

// A busy App: every panel has something to draw, and names that are long,
// wide, combined or laced with control characters.
void fill(model::State& app)
{
    Snapshot& s = app.snapshot;
    s.hostname = "host-名前\x1b[31m";
    s.cpu.name = "CPU \u00e9\u0301 with a rather long marketing name";
    s.cpu.total_load = 91.0f;
    // Twenty-four cores at 88 percent, with temperature and power high, fill the per-core and
    // sensor parts of the views.
    s.cpu.per_core_load.assign(24, 88.0f);
    s.cpu.temperature = 95.0f;
    s.cpu.power = 250.0f;
    s.memory = {85.0f, 27.2f, 32.0f, 12.0f};
    s.gpus.push_back(GpuStats{"GPU 名前 \x07"
                              "bell",
                              99.0f, 8000.0f, 8192.0f, 92.0f, 400.0f});
    s.network.interfaces.push_back(InterfaceStats{"eth\x1b]0;title\x07", 2.5e9, 1e3});
    s.disk.total_read_bytes_per_sec = 5e8;
    s.nvml_available = true;
    // Three hundred processes: each one whose index is divisible by 3 gets a wide, combining,
    // escape-laced name, the rest share seven worker names so they can group, and each fifth one
    // reports VRAM.
    for (std::uint32_t i = 0; i < 300; ++i) {
        auto p =
            process(i + 1, i % 3 ? "worker-" + std::to_string(i % 7) : "名前テスト\u0301\x1b[2J" + std::to_string(i),
                    std::uint64_t{i} << 24, static_cast<float>(i % 40), static_cast<ProcessCategory>(i % 4));
        p.ai_state = static_cast<AiState>(i % 4);
        p.is_ai_workload = i % 2;
        if (i % 5 == 0) p.vram_bytes = std::uint64_t{i} << 20;
        s.processes.push_back(p);
    }
    for (int i = 0; i < 7; ++i) {
        PluginStatus plugin;
        plugin.name = plugin.display_name = "plügin-\x1b[1m" + std::to_string(i);
        plugin.state = static_cast<PluginState>(i % 4);
        plugin.response.emplace();
        plugin.response->panels.push_back(Panel{"p", "P", {{"k", "välue\x1b[0m", "warn"}, {"k2", "名前", "error"}}});
        plugin.response->metrics.push_back(Metric{"m", "metric\x1b", 1e300, "ünit"});
        s.plugins.push_back(std::move(plugin));
    }
    for (int i = 0; i < 80; ++i) {
        app.history.cpu_history.push(static_cast<std::uint64_t>(i % 101));
        app.history.mem_history.push(static_cast<std::uint64_t>(i % 101));
        app.history.gpu_history.push(static_cast<std::uint64_t>(i));
        // Receive rates just below the uint64 maximum, with writes at a third of it, test rate
        // scaling and label formatting against overflow.
        app.history.net_rx_history.push(UINT64_MAX - static_cast<std::uint64_t>(i));
        app.history.net_tx_history.push(static_cast<std::uint64_t>(i));
        app.history.disk_read_history.push(static_cast<std::uint64_t>(i) * 1000);
        app.history.disk_write_history.push(UINT64_MAX / 3);
        const float v = static_cast<float>(i % 101);
        // Candles with extreme lows and highs and a NaN upper quartile must draw without faulting.
        app.history.candles.push_back(
            {.mean = v, .low = -1e30f, .high = 1e30f, .q1 = v - 5, .q3 = std::numeric_limits<float>::quiet_NaN()});
    }
    // Two GPU histories of different lengths, one with a value far above 100.
    app.history.gpu_histories.assign(2, model::SparklineBuf::with_capacity(60));
    app.history.gpu_histories[0].push(1);
    app.history.gpu_histories[0].push(2);
    app.history.gpu_histories[1].push(250);
    // The selection points at the last process and the scroll offset is nonzero, so the table
    // draws from past its first row.
    app.selection = 250;
    app.scroll_offset = 3;
    app.expanded_groups.insert("worker-1");
    app.status_message = "Killed 2/3 (1 failed)";
}

// Sizes from 1x1: every width up to 40 at a few heights, then a spread up
// to 300 x 100.
std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes()
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    // 40 widths at 8 heights and 11 widths at 8 heights make 408 sizes, all below the uint16 range
    // once the margin of 4 is added.
    for (std::uint16_t w = 1; w <= 40; ++w)
        for (std::uint16_t h : std::initializer_list<std::uint16_t>{1, 2, 3, 5, 8, 12, 21, 30}) out.emplace_back(w, h);
    for (std::uint16_t w : std::initializer_list<std::uint16_t>{45, 60, 80, 99, 100, 101, 120, 146, 160, 200, 300})
        for (std::uint16_t h : std::initializer_list<std::uint16_t>{1, 4, 7, 11, 20, 24, 45, 100})
            out.emplace_back(w, h);
    return out;
}

// Draws a view into an area inside a larger marked buffer: no size makes it
// fail, and nothing outside its area changes.
template <class Draw>
void expect_inside_at_every_size(const std::string& name, Draw draw)
{
    for (auto [w, h] : sizes()) {
        // The two-cell margin of marks on every side shows any write that strays outside the area.
        Buffer b = marked_buffer(w + 4, h + 4);
        const Rect area{2, 2, w, h};
        draw(b, area);
        ASSERT_TRUE(drawn_inside(b, area)) << name << " " << w << "x" << h;
    }
}

TEST(ViewsAtEverySize, NoFaultAndNoCellOutsideTheArea)
{
    StateFixture f;
    fill(f.state);
    using Draw = void (*)(Buffer&, Rect, const model::State&);
    const std::pair<const char*, Draw> views[] = {
        {"ticker", [](Buffer& b, Rect r, const model::State& a) { draw_ticker(b, r, a, kNow); }},
        {"status", [](Buffer& b, Rect r, const model::State& a) { draw_status_bar(b, r, a.refresh_ms); }},
        {"watchlist", [](Buffer& b, Rect r, const model::State& a) { draw_watchlist(b, r, a); }},
        {"process table", [](Buffer& b, Rect r, const model::State& a) { draw_process_table(b, r, a, kNow); }},
        {"bottom strip", [](Buffer& b, Rect r, const model::State& a) { draw_bottom_strip(b, r, a); }},
    };
    for (const auto& [name, draw] : views)
        expect_inside_at_every_size(name, [&, draw = draw](Buffer& b, Rect r) { draw(b, r, f.state); });
}

// Every metric and mode, with full histories and with nothing collected yet
// (and an interval too long for the footer's room).
TEST(ViewsAtEverySize, ChartPanelInEveryMetricAndMode)
{
    StateFixture busy;
    fill(busy.state);
    // A second fixture with nothing collected, for the empty-history paths.
    StateFixture fresh(UINT64_MAX);
    for (StateFixture* f : {&busy, &fresh})
        for (const auto metric : {model::ChartMetric::Cpu, model::ChartMetric::Gpu, model::ChartMetric::Mem,
                                  model::ChartMetric::Net, model::ChartMetric::Disk})
            for (const bool horizon : {false, true}) {
                f->state.chart_metric = metric;
                f->state.horizon = horizon;
                // The name puts the metric, the mode and the fixture into any failure message.
                const std::string name = "chart " + std::to_string(static_cast<int>(metric)) +
                                         (horizon ? " horizon" : "") + (f == &busy ? " busy" : " fresh");
                expect_inside_at_every_size(name, [&](Buffer& b, Rect r) { draw_chart_panel(b, r, f->state); });
            }
}

// A frame takes the whole buffer it is given: no size makes it fail, and
// none of the names laced with control characters brings one into a cell.
TEST(ViewsAtEverySize, WholeFramesInEveryMode)
{
    StateFixture f;
    fill(f.state);
    // Four passes cover the process view off and on, the tree view, search with a query, each
    // overlay and a pending kill.
    for (int mode = 0; mode < 4; ++mode) {
        f.state.show_processes = mode % 2 == 1;
        f.state.tree_view = mode >= 2;
        f.state.search_mode = mode == 3;
        f.state.search_query = mode == 3 ? "work" : "";
        f.state.overlay = model::Overlay(mode); // none, help, about, update
        if (mode == 3)
            f.state.pending_kill = model::PendingKill{model::PendingKill::Single{{7, std::string(400, 'k'), 0}}};
        for (auto [w, h] : sizes()) {
            Buffer b = marked_buffer(w, h);
            draw_ui(b, f.state, kNow);
            // The whole buffer is the area here, so drawn_inside checks every cell of the frame
            // itself.
            ASSERT_TRUE(drawn_inside(b, b.area())) << "mode " << mode << " " << w << "x" << h;
        }
    }
}

TEST(FrameLayout, DashboardBandSideBySideFrom100Columns)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "a")};
    struct Case {
        std::uint16_t width;
        std::uint16_t split;
        Rect watchlist; // where its " PROCESSES " header row starts
    };
    // From 100 columns the chart takes split_pct of the width and the watchlist the rest: 160 at
    // 58 percent gives 92 columns for the chart. The band spans rows 2 to 35 (45 rows less two for
    // the ticker, eight for the strip and one for the status bar), so below 100 columns the
    // watchlist starts on row 19, after the chart's 17 rows.
    const Case cases[] = {
        {160, 58, {92, 2, 68, 34}}, // chart 92 of 160
        {100, 58, {58, 2, 42, 34}}, {100, 30, {30, 2, 70, 34}},
        {99, 58, {0, 19, 99, 17}}, // stacked halves, whatever the split
        {99, 70, {0, 19, 99, 17}},
    };
    for (const Case& c : cases) {
        f.state.split_pct = c.split;
        Buffer b(c.width, 45);
        draw_ui(b, f.state, kNow);
        // The header sits one cell in from the box corner, after the "┌" on the box's top row.
        EXPECT_EQ(text_at(b, c.watchlist.x + 1u, c.watchlist.y + 1u, 11), " PROCESSES ") << c.width << " " << c.split;
        EXPECT_EQ(text_at(b, c.watchlist.x, c.watchlist.y, 1), "┌") << c.width;
        // right() and bottom() lie one past the box, so the closing corner is one back on each
        // axis.
        EXPECT_EQ(text_at(b, c.watchlist.right() - 1, c.watchlist.bottom() - 1, 1), "┘") << c.width;
    }
    // Ticker on two rows, the strip's eight rows, the status bar last.
    Buffer b(160, 45);
    draw_ui(b, f.state, kNow);
    EXPECT_EQ(text_at(b, 0, 0, 6), " Velto");
    EXPECT_EQ(text_at(b, 0, 1, 1), "─");
    // Row 36 is the first row after the 34-row band, where the strip's boxes begin.
    EXPECT_EQ(text_at(b, 0, 36, 6), "┌ CPU ");
    EXPECT_EQ(text_at(b, 0, 44, 7), " q quit");
}

// At 80x24 the chart has two rows and the watchlist no room for rows: each
// says what would show it rather than stand empty.
TEST(FrameLayout, PanelsTooSmallSayWhatShowsThem)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "a")};
    Buffer b(80, 24);
    draw_ui(b, f.state, kNow);
    std::string screen;
    for (const std::string& row : symbol_rows(b)) screen += row + "\n";
    // Both hints must appear in full within 80 columns.
    EXPECT_NE(screen.find("Taller terminal for the chart (or press p for the processes)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("│Press p for the processes"), std::string::npos) << screen;
}

TEST(FrameLayout, ProcessViewAndOverlaysInOrder)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "a")};
    f.state.show_processes = true;
    Buffer b(160, 45);
    draw_ui(b, f.state, kNow);
    EXPECT_EQ(text_at(b, 0, 0, 6), " Velto");
    EXPECT_EQ(text_at(b, 0, 1, 12), "┌ PROCESSES ");
    EXPECT_EQ(text_at(b, 0, 43, 1), "└");
    EXPECT_EQ(text_at(b, 0, 44, 7), " q quit");

    // The open box alone, over the view.
    struct Box {
        model::Overlay overlay;
        std::uint16_t x, y, width;
        std::string top; // its top row from the corner
    };
    // Each box stands at its own place, so only the open one may show its top row there; the
    // others' places must hold anything else.
    const Box boxes[] = {
        {model::Overlay::Help, 57, 8, 15, "┌ Velto — help "}, // 28 rows: a row more for the page keys
        {model::Overlay::About, 57, 14, 8, "┌ about "},
        {model::Overlay::Update, 50, 13, 10, "┌ update ─"},
    };
    for (const Box& open : boxes) {
        f.state.overlay = open.overlay;
        Buffer frame(160, 45);
        draw_ui(frame, f.state, kNow);
        for (const Box& box : boxes) {
            const std::string drawn = text_at(frame, box.x, box.y, box.width);
            // The open box is found by address, since the cases are the array's own entries.
            if (&box == &open) {
                EXPECT_EQ(drawn, box.top);
            } else {
                EXPECT_NE(drawn, box.top) << box.top << "drawn with " << open.top;
            }
        }
        if (open.overlay == model::Overlay::Update) {
            // The box's inner row holds 58 columns from x 51, and the 29-column message is centred
            // in them: (58 - 29) / 2 leaves 14 blanks before it and 15 after.
            EXPECT_EQ(text_at(frame, 51, 15, 58),
                      std::string(14, ' ') + "Press u to check for updates." + std::string(15, ' '));
        }
    }
}

TEST(UpdateBox, EveryStateOfTheCheck)
{
    struct Case {
        model::UpdateState state;
        const char* title;
        char color;
        std::vector<std::string> lines;
    };
    // Each case builds one state of the check: not started, in progress, a newer release, the
    // current release, and a failure.
    model::UpdateState checking;
    checking.kind = model::UpdateState::Kind::Checking;
    model::UpdateState newer;
    newer.kind = model::UpdateState::Kind::Done;
    newer.info = {"1.5.1", "1.6.0", true, "https://example.invalid/1.6.0", "Notes"};
    model::UpdateState current = newer;
    current.info.is_newer = false;
    model::UpdateState failed;
    failed.kind = model::UpdateState::Kind::Failed;
    // A 74-column error cannot fit in the 58 inner columns, so it wraps after 58 'e's and leaves
    // 12 'e's and " end" on the next line.
    failed.error = std::string(70, 'e') + " end";
    const Case cases[] = {
        {model::UpdateState{}, " update ", 'A', {"", "Press u to check for updates.", "", "press any key to close"}},
        {checking, " update — checking ", 'A', {"", "Querying GitHub…", "", "press any key to close"}},
        {newer,
         " update available ",
         'G',
         {"", "Velto v1.6.0 is available", "", "current v1.5.1    latest v1.6.0", "", "https://example.invalid/1.6.0",
          "", "Notes", "", "press any key to close"}},
        {current,
         " up to date ",
         'A',
         {"", "You're on the latest release (v1.5.1)", "", "current v1.5.1    latest v1.6.0", "",
          "https://example.invalid/1.6.0", "", "press any key to close"}},
        // The message wraps inside the 58 inner columns.
        {failed,
         " update — error ",
         'C',
         {"", "Update check failed:", "", std::string(58, 'e'), std::string(12, 'e') + " end", "",
          "press any key to close"}},
    };
    for (const Case& c : cases) {
        Buffer b(160, 45);
        // The box is 60 by 18 and centred in the 160x45 buffer: (160 - 60) / 2 gives x 50 and (45
        // - 18) / 2 gives y 13.
        draw_update_box(b, b.area(), c.state);
        // 60 x 18 at (50, 13).
        EXPECT_EQ(text_at(b, 51, 13, static_cast<std::uint32_t>(term::display_width(c.title))), c.title);
        // The colour letter of the corner and the first border cell tells the kind of result: the
        // expected grid shows one colour for a newer release, another for an error, and a third
        // otherwise.
        EXPECT_EQ(fg_rows(b, {50, 13, 2, 1}), Rows{std::string(2, c.color)}) << c.title;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const std::string& line = c.lines[i];
            const std::size_t width = term::display_width(line);
            // Each line is centred in the 58 inner columns by display width, so a wide or
            // multi-byte character counts by the columns it takes, and an odd remainder puts the
            // extra blank on the right.
            const std::size_t left = (58 - width) / 2;
            EXPECT_EQ(text_at(b, 51, 14 + static_cast<std::uint32_t>(i), 58),
                      std::string(left, ' ') + line + std::string(58 - width - left, ' '))
                << c.title << " line " << i;
        }
    }
}

} // namespace
} // namespace velto::ui
