/*
 * Tests for the status bar and the ticker row. Each test draws into a term::Buffer and reads the
 * cells back through the view_grid helpers. Text is compared as row strings, and colours and bold
 * as one letter per cell. Most tests build a Snapshot from empty_snapshot and fill in only the
 * fields the test needs. The ticker is then drawn with a fixed clock string, so every row is
 * exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "term/text_width.hpp"
#include "ui/status.hpp"
#include "ui/ticker.hpp"
#include "unit/model/state_fixture.hpp"
#include "unit/ui/view_grid.hpp"

namespace velto::ui {
namespace {

using namespace test;
using term::Buffer;
using term::Rect;
using velto::test::StateFixture;

const std::string kLegend =
    " q quit  tab sort  p proc  / search  x kill  t tree  c cpu  g gpu  m mem  n net  h horizon  1-4 filter  [] "
    "resize  s snap  ? help ";

// Where the legend does not fit, items give way whole from its end, but "?",
// the key to all the others, keeps its place.
TEST(StatusBar, LegendOnTheLeftIntervalOnTheRight)
{
    // The legend is all ASCII, so its 130 bytes are also 130 columns, and the width sums in the
    // cases below rely on that: at 160 wide, 130 legend + 18 padding + 12 interval = 160.
    ASSERT_EQ(kLegend.size(), 130u);
    struct Case {
        std::uint16_t width;
        std::uint64_t interval;
        std::string row;
    };
    // The interval takes a 12-column field on the right and the legend keeps what is left. At 120
    // wide, 91 columns of legend + 8 for " ? help " + 9 padding + 12 = 120. At 80 wide, 59 + 8 + 1
    // + 12 = 80.
    const Case cases[] = {
        {160, 500, kLegend + std::string(18, ' ') + "      500ms "},
        {146, 5000, kLegend + std::string(4, ' ') + "     5000ms "},
        {120, 500, kLegend.substr(0, 91) + " ? help " + std::string(9, ' ') + "      500ms "},
        {80, 500, kLegend.substr(0, 59) + " ? help " + " " + "      500ms "},
        {12, 500, "      500ms "},
        {5, 500, "500ms"}, // the interval keeps its columns first
    };
    for (const Case& c : cases) {
        Buffer b(c.width, 1);
        draw_status_bar(b, b.area(), c.interval);
        EXPECT_EQ(row_text(b, 0), c.row) << c.width;
        // Every cell of the bar, padding included, gets the deep background, whatever the width.
        EXPECT_EQ(bg_rows(b, b.area()), Rows{std::string(c.width, 'd')}) << c.width;
    }
}

TEST(StatusBar, KeysAccentBoldLabelsDim)
{
    Buffer b(30, 1);
    draw_status_bar(b, b.area(), 500);
    EXPECT_EQ(row_text(b, 0), " q quit  ? help         500ms ");
    // In the 30 columns, the two legend items take 16 and padding takes 2. The interval field's 6
    // leading blanks keep the default colour, and only "500ms " is dim.
    EXPECT_EQ(fg_rows(b, b.area()), Rows{"AAADDDDDAAADDDDD........DDDDDD"});
    EXPECT_EQ(bold_rows(b, b.area()), Rows{"BBB.....BBB" + std::string(19, '.')});
}

// Every test starts from this snapshot with nothing sampled in it, so the ticker shows zeros and
// the two-letter host.
Snapshot empty_snapshot(std::string host = "ab")
{
    Snapshot s;
    s.hostname = std::move(host);
    return s;
}

TEST(Ticker, EmptySnapshotShowsBrandCpuMemHostClockAndRule)
{
    Buffer b(60, 3);
    draw_ticker(b, {0, 0, 60, 2}, empty_snapshot(), "12:34:56");
    const std::string left = " Velto v1.5.1 │ CPU 0.0% │ MEM 0.0% │ ";
    const std::string right = "ab  12:34:56 ";
    // The left part is 38 columns wide, since each "│" takes one column. With 13 for host and
    // clock, 60 - 38 - 13 = 9 blanks separate them.
    EXPECT_EQ(row_text(b, 0), left + std::string(60 - 38 - right.size(), ' ') + right);
    EXPECT_EQ(row_text(b, 1), repeat("─", 60));
    EXPECT_EQ(row_text(b, 2), std::string(60, ' ')); // rows below the second stay untouched
    // Colours run in this order: "Velto" accent, version dim, each " │ " separator, labels dim,
    // CPU value accent and MEM value good.
    EXPECT_EQ(fg_rows(b, {0, 0, 38, 1}), Rows{"AAAAAADDDDDDDsssDDDDAAAAsssDDDDGGGGsss"});
    // The host and clock start at 60 - 13 = 47. The host is dim, the gap and the trailing blank
    // keep the default colour, and only the clock digits are bold text.
    EXPECT_EQ(fg_rows(b, {47, 0, 13, 1}), Rows{"DD..TTTTTTTT."});
    EXPECT_EQ(bold_rows(b, {47, 0, 13, 1}), Rows{"....BBBBBBBB."});
    EXPECT_EQ(bg_rows(b, {0, 0, 60, 1}), Rows{std::string(60, 'b')});
    // The second row is the rule, drawn in the border colour without a background of its own.
    EXPECT_EQ(fg_rows(b, {0, 1, 3, 1}), Rows{"rrr"});
    EXPECT_EQ(bg_rows(b, {0, 1, 3, 1}), Rows{"..."});
}

// The first row's text and the colour of the first cell of `needle` in it.
struct Drawn {
    std::string text;
    Buffer buffer;
};

// A 250-column row leaves room for every item, so the tests that use it see the whole sequence.
Drawn draw_row(const Snapshot& s, std::uint16_t width = 250)
{
    Drawn d{{}, Buffer(width, 1)};
    draw_ticker(d.buffer, d.buffer.area(), s, "00:00:00");
    d.text = row_text(d.buffer, 0);
    return d;
}

term::Color color_of(const Drawn& d, const std::string& needle)
{
    const std::size_t at = d.text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle << " in " << d.text;
    // An empty colour is returned after the failed expectation, so cell() is never asked for a
    // column derived from npos.
    if (at == std::string::npos) return {};
    // find gives a byte offset, and the separators and arrows are multi-byte, so display_width
    // turns the prefix into the column index of the needle's first cell.
    return d.buffer.cell(static_cast<std::uint32_t>(term::display_width(d.text.substr(0, at))), 0)->fg;
}

TEST(Ticker, LevelAndTemperatureColours)
{
    struct Case {
        float cpu, mem, gpu;
        std::optional<float> cpu_temp;
        float gpu_temp;
        const char* needle;
        term::Color color;
    };
    // These cases pin the boundaries. CPU load 79.99 is accent and 80 is warn, 90 is crit, memory
    // 85 is warn, GPU 50 is violet and 95 crit. CPU temperature 90 is crit, and a GPU at 45°C is
    // already warn.
    const Case cases[] = {
        {79.99f, 0, 0, {}, 0, "80.0%", palette::ACCENT}, // the test looks at the value, not its text
        {80.0f, 0, 0, {}, 0, "80.0%", palette::WARN},
        {90.0f, 0, 0, {}, 0, "90.0%", palette::CRIT},
        {std::nanf(""), 0, 0, {}, 0, "NaN%", palette::ACCENT},
        {0, 85.0f, 0, {}, 0, "85.0%", palette::WARN},
        {0, 0, 50.0f, {}, 0, "50.0%", palette::VIOLET},
        {0, 0, 95.0f, {}, 0, "95.0%", palette::CRIT},
        {0, 0, 0, 89.9f, 0, "90°C", palette::WARN}, // 89.9 rounds to 90 but is below the line
        {0, 0, 0, 90.0f, 0, "90°C", palette::CRIT},
        {0, 0, 0, {}, 45.0f, "45°C", palette::WARN},
    };
    for (const Case& c : cases) {
        Snapshot s = empty_snapshot();
        s.cpu.total_load = c.cpu;
        s.memory.used_percent = c.mem;
        s.cpu.temperature = c.cpu_temp;
        // A GPU is pushed in every case so that the GPU load and temperature items exist to be
        // found.
        s.gpus.push_back(GpuStats{.name = "g", .utilization = c.gpu, .temperature = c.gpu_temp});
        EXPECT_EQ(color_of(draw_row(s), c.needle), c.color) << c.needle;
    }
}

TEST(Ticker, ItemsInOrderAndOnlyWhenPresent)
{
    Snapshot s = empty_snapshot();
    s.cpu.total_load = 12.25f;
    s.memory.used_percent = 40.0f;
    s.gpus.push_back(GpuStats{
        .name = "A", .utilization = 33.0f, .vram_used_mb = 2047.5f, .vram_total_mb = 8192.0f, .temperature = 61.5f});
    s.gpus.push_back(GpuStats{.name = "B", .utilization = 99.0f});
    s.cpu.temperature = 55.5f;
    s.network.interfaces = {{"eth0", 1500.0, 999.4}, {"lo", 5e6, 5e6}};
    s.disk.total_read_bytes_per_sec = 1'500'000.0;
    s.disk.total_write_bytes_per_sec = 0.0;
    // The CPU load of 12.25 prints as 12.2 and VRAM 2047.5 as 2048. Temperatures 55.5 and 61.5
    // round to 56 and 62. Only GPU "A" appears, and the lo interface's 5e6 rates show nowhere in
    // the NET figures.
    const std::string expected =
        " Velto v1.5.1 │ CPU 12.2% │ GPU 33.0% │ VRAM 2048/8192MB │ MEM 40.0% │ CPU 56°C │ GPU 62°C │ "
        "NET ↓1.5KB/s ↑999B/s │ DISK ↓1.5MB/s ↑0B/s │    ";
    EXPECT_TRUE(draw_row(s).text.starts_with(expected)) << draw_row(s).text;

    // No GPU: neither GPU item nor VRAM; a temperature of 0 or below: none.
    Snapshot bare = empty_snapshot();
    // A CPU temperature of exactly 0 leaves out the temperature item, as the check for "°C" below
    // confirms.
    bare.cpu.temperature = 0.0f;
    bare.disk.total_read_bytes_per_sec = 1000.0;
    bare.disk.total_write_bytes_per_sec = 24.0; // exactly 1024 hides the disk item
    const std::string text = draw_row(bare).text;
    EXPECT_EQ(text.find("GPU"), std::string::npos);
    EXPECT_EQ(text.find("DISK"), std::string::npos);
    EXPECT_EQ(text.find("°C"), std::string::npos);
    // A total of 1024.5 is just above the limit, so the disk item appears. Its 1000 reads as
    // 1.0KB/s and 24.5 as 24B/s.
    bare.disk.total_write_bytes_per_sec = 24.5;
    EXPECT_NE(draw_row(bare).text.find("DISK ↓1.0KB/s ↑24B/s │ "), std::string::npos);
}

TEST(Ticker, RateColoursAreNotBold)
{
    Snapshot s = empty_snapshot();
    s.network.interfaces = {{"eth0", 10.0, 20.0}};
    s.disk.total_read_bytes_per_sec = 2000.0;
    const Drawn d = draw_row(s);
    EXPECT_EQ(color_of(d, "NET"), palette::DIM);
    EXPECT_EQ(color_of(d, "↓10B/s"), palette::ACCENT);
    EXPECT_EQ(color_of(d, "↑20B/s"), palette::ORANGE);
    EXPECT_EQ(color_of(d, "↓2.0KB/s"), palette::YELLOW);
    // The column of the download rate is found the same way color_of does it, to check that the
    // rate's cell is not bold.
    const std::size_t at = term::display_width(d.text.substr(0, d.text.find("↓10")));
    EXPECT_FALSE(d.buffer.cell(static_cast<std::uint32_t>(at), 0)->bold);
}

TEST(Ticker, PluginMetricsAndTheFirstActiveAiProcess)
{
    Snapshot s = empty_snapshot();
    PluginStatus waiting;
    waiting.name = waiting.display_name = "w";
    PluginStatus crashed;
    crashed.name = crashed.display_name = "c";
    crashed.state = PluginState::Crashed;
    crashed.response.emplace();
    crashed.response->metrics = {Metric{"t", "tok/s", 41.25, ""}, Metric{"q", "queue", 3, "req"}};
    s.plugins = {waiting, crashed};
    // Only processes flagged as an AI workload count. In the list below, pid 1 is inferring but
    // not a workload, and pid 2's state is None, so pid 3 is the first one shown and pid 4 never
    // appears.
    auto ai = [](std::uint32_t pid, const char* name, AiState state, bool workload = true) {
        ProcessStats p;
        p.pid = pid;
        p.name = name;
        p.ai_state = state;
        p.is_ai_workload = workload;
        return p;
    };
    s.processes = {ai(1, "notai", AiState::Inferring, false), ai(2, "ollama", AiState::None),
                   ai(3, "llama-server", AiState::Inferring), ai(4, "vllm", AiState::Loading)};
    const Drawn d = draw_row(s);
    // The crashed plugin's metrics still show, while the plugin with no response adds none. 41.25
    // prints as 41.2 and 3 with unit "req" as 3.0req.
    EXPECT_NE(d.text.find("│ tok/s 41.2 │ queue 3.0req │ ● llama-server — inferring "), std::string::npos) << d.text;
    EXPECT_EQ(d.text.find("vllm"), std::string::npos);
    EXPECT_EQ(color_of(d, "41.2"), palette::MUTED);
    EXPECT_EQ(color_of(d, "● llama"), palette::PURPLE);
    EXPECT_EQ(color_of(d, " llama-server"), palette::PURPLE);

    // Idle draws a hollow dot in dim, and loading draws a full dot in the warning colour.
    s.processes = {ai(5, "a", AiState::Idle)};
    EXPECT_EQ(color_of(draw_row(s), "○ a — idle"), palette::DIM);
    s.processes = {ai(5, "b", AiState::Loading)};
    EXPECT_EQ(color_of(draw_row(s), "● b — loading"), palette::WARN);
}

TEST(Ticker, HostAndClockOnlyWhenTheyFitAndWithoutControlCharacters)
{
    // "ab  00:00:00 " is 13 columns: drawn from a width of 24.
    Buffer wide(24, 1);
    draw_ticker(wide, wide.area(), empty_snapshot(), "00:00:00");
    // The host and clock take the last 13 columns, starting at 24 - 13 = 11.
    EXPECT_EQ(text_at(wide, 11, 0, 13), "ab  00:00:00 ");
    Buffer narrow(23, 1);
    draw_ticker(narrow, narrow.area(), empty_snapshot(), "00:00:00");
    // At 23 columns the host and clock are gone, and the items are cut mid-text at the edge
    // instead.
    EXPECT_EQ(row_text(narrow, 0), " Velto v1.5.1 │ CPU 0.0");

    // A wide host name ends at the right edge all the same; control bytes never reach a cell.
    Buffer b(60, 1);
    draw_ticker(b, b.area(), empty_snapshot("名前\x1b[2J"), "00:00:00");
    const std::string row = row_text(b, 0);
    // The host's two wide characters take two columns each. The escape byte is dropped, while the
    // printable bytes after it remain.
    EXPECT_EQ(row.substr(row.size() - std::string("名前[2J  00:00:00 ").size()), "名前[2J  00:00:00 ");
    for (const term::Cell& c : b.cells()) EXPECT_EQ(c.symbol().find('\x1b'), std::string_view::npos);
}

// Items that do not fit before the host and clock give way whole, and a
// plugin's number never takes more than its room.
TEST(Ticker, ItemsGiveWayToTheHostAndClockAndNumbersKeepToTheirRoom)
{
    const auto with_metric = [](double value) {
        Snapshot s = empty_snapshot("vm");
        PluginStatus plugin;
        plugin.name = plugin.display_name = "p";
        plugin.response.emplace();
        plugin.response->metrics = {Metric{"t", "tok", value, "/s"}};
        s.plugins = {plugin};
        return s;
    };
    // The NET item with zero rates is " NET ↓0B/s ↑0B/s │ ", 18 columns, and sits between the
    // 38-column brand part and the 13-column right part.
    Snapshot net = empty_snapshot("vm");
    net.network.interfaces = {{"eth0", 0.0, 0.0}};
    Snapshot net_and_metric = with_metric(1.0);
    net_and_metric.network = net.network;
    const std::string brand = " Velto v1.5.1 │ CPU 0.0% │ MEM 0.0% │ ";
    const std::string right = "vm  06:02:46 ";
    // In the third case the NET item needs 18 columns but gets 17, so it goes whole. The metric
    // after it still fits in 12, leaving 5 blanks. Values of up to ten characters print fixed, and
    // longer ones switch to exponent form, as in 1.2e+08.
    const struct {
        const char* what;
        Snapshot snapshot;
        std::uint16_t width;
        std::string row;
    } cases[] = {
        {"an item one column too long", net, 60, brand + std::string(60 - 38 - 13, ' ') + right},
        {"the item fits exactly", net, 38 + 18 + 13, brand + "NET ↓0B/s ↑0B/s │ " + right},
        {"only the item that does not fit gives way", net_and_metric, 38 + 17 + 13,
         brand + "tok 1.0/s │ " + std::string(5, ' ') + right},
        {"the largest number", with_metric(1e308), 70, brand + "tok 1.0e+308/s │ " + std::string(2, ' ') + right},
        {"a negative one", with_metric(-1e308), 71, brand + "tok -1.0e+308/s │ " + std::string(2, ' ') + right},
        {"ten characters stay fixed", with_metric(12345678.25), 70, brand + "tok 12345678.2/s │ " + right},
        {"eleven do not", with_metric(123456789.25), 70, brand + "tok 1.2e+08/s │ " + std::string(3, ' ') + right},
        {"without host and clock items are cut at the edge", net, 23, " Velto v1.5.1 │ CPU 0.0"},
    };
    for (const auto& c : cases) {
        Buffer b(c.width, 1);
        draw_ticker(b, b.area(), c.snapshot, "06:02:46");
        EXPECT_EQ(row_text(b, 0), c.row) << c.what;
    }
}

// A one-row area draws no rule. A zero-row area leaves the buffer cell for cell like a fresh one.
TEST(Ticker, OneRowAreaHasNoRuleAndZeroRowsDrawNothing)
{
    Buffer b(40, 2);
    draw_ticker(b, {0, 0, 40, 1}, empty_snapshot(), "00:00:00");
    EXPECT_EQ(row_text(b, 1), std::string(40, ' '));
    Buffer none(40, 2);
    draw_ticker(none, {0, 0, 40, 0}, empty_snapshot(), "00:00:00");
    EXPECT_EQ(none.cells(), Buffer(40, 2).cells());
}

TEST(Ticker, ClockTextIsFormattedOncePerSecond)
{
    ClockCache cache;
    int made = 0;
    // The format callback counts its calls, so the suffix shows whether the cached text was reused
    // or rebuilt.
    auto format = [&](std::int64_t second) { return std::to_string(second) + "#" + std::to_string(++made); };
    EXPECT_EQ(cache.text(100, format), "100#1");
    EXPECT_EQ(cache.text(100, format), "100#1");
    EXPECT_EQ(cache.text(101, format), "101#2");
    EXPECT_EQ(cache.text(99, format), "99#3"); // a clock set back shows at once
    // The local clock text has the shape of two digits, a colon and so on, eight characters in
    // all.
    EXPECT_EQ(local_clock_text(0).size(), 8u);
    EXPECT_EQ(local_clock_text(0)[2], ':');
}

TEST(Ticker, TheAppsSnapshotAndTheFramesSecond)
{
    StateFixture f;
    f.state.snapshot.hostname = "box";
    f.state.snapshot.cpu.total_load = 12.0f;
    // A time point one day and one hour after the epoch. The overload taking the app state formats
    // it with local_clock_text, so the expectation uses the same function.
    const auto now = std::chrono::system_clock::from_time_t(86'400 + 3'600);
    Buffer b(60, 2);
    draw_ticker(b, b.area(), f.state, now);
    // " Velto v1.5.1 │ " is 16 columns, so the CPU item begins at column 16. The right part, "box
    // " plus 8 clock characters plus a blank, is 14 columns.
    EXPECT_EQ(text_at(b, 16, 0, 10), "CPU 12.0% ");
    EXPECT_EQ(text_at(b, 60 - 14, 0, 14), "box  " + local_clock_text(86'400 + 3'600) + " ");
}

// Before the first sample no figure is known: the ticker says they are
// coming rather than showing zeros.
TEST(Ticker, BeforeTheFirstSampleTheFiguresAreComing)
{
    Buffer b(100, 2);
    // The last argument marks that no sample has arrived yet, so the CPU and MEM values are
    // replaced by Waiting....
    draw_ticker(b, b.area(), empty_snapshot(), "12:00:00", false);
    EXPECT_TRUE(row_text(b, 0).starts_with(" Velto v1.5.1 │ CPU Waiting... │ MEM Waiting... │ ")) << row_text(b, 0);
    EXPECT_EQ(row_text(b, 0).find("0.0%"), std::string::npos) << row_text(b, 0);

    // The rates need two readings: the first sample's are no figures either.
    Snapshot first = empty_snapshot();
    first.network.interfaces = {{"eth0", 0.0, 0.0}};
    // The snapshot counts as sampled here, but the network itself has only one reading, so its
    // rates also wait.
    first.network.sampled = false;
    Buffer net(100, 2);
    draw_ticker(net, net.area(), first, "12:00:00", true);
    EXPECT_NE(row_text(net, 0).find("│ NET Waiting... │"), std::string::npos) << row_text(net, 0);
    EXPECT_EQ(row_text(net, 0).find("0B/s"), std::string::npos) << row_text(net, 0);
}

// Metrics of the same name from two plugins carry their plugin's name; a
// metric no other plugin names stays as it is.
TEST(Ticker, SameNamedMetricsOfTwoPluginsAreToldApart)
{
    Snapshot s = empty_snapshot();
    auto plugin = [](const char* name, std::vector<Metric> metrics) {
        PluginStatus p;
        p.name = p.display_name = name;
        p.state = PluginState::Running;
        p.response.emplace();
        p.response->metrics = std::move(metrics);
        return p;
    };
    // Both plugins name a metric "depth", so each of those gets its plugin's prefix. "up" appears
    // only in gauge and stays bare.
    s.plugins = {plugin("gauge", {Metric{"d", "depth", 1, ""}, Metric{"u", "up", 5, "s"}}),
                 plugin("queue", {Metric{"d", "depth", 2, ""}})};
    Buffer b(160, 1);
    draw_ticker(b, b.area(), s, "12:00:00");
    EXPECT_NE(row_text(b, 0).find("│ gauge: depth 1.0 │ up 5.0s │ queue: depth 2.0 │"), std::string::npos)
        << row_text(b, 0);
}

// The outcome of the last action (where the screen has no line of its own
// for it) stands in the legend's place.
TEST(StatusBar, AMessageStandsInTheLegendsPlace)
{
    Buffer b(80, 1);
    const std::string saved = "Snapshot saved to /home/u/velto-snapshots/velto-snapshot-1.txt";
    draw_status_bar(b, b.area(), 500, saved);
    // The message takes the legend's 68 columns: a leading blank, the text, then padding up to the
    // 12-column interval field.
    EXPECT_EQ(row_text(b, 0), " " + saved + spaces(68 - 1 - saved.size()) + "      500ms ");
    EXPECT_EQ(fg_rows(b, {1, 0, 8, 1}), Rows{"KKKKKKKK"});
    draw_status_bar(b, b.area(), 500, "Failed to save the snapshot: writing x: No space left on device");
    // The failure message is drawn in the critical colour, where the saved message used the
    // status-ok colour.
    EXPECT_EQ(fg_rows(b, {1, 0, 6, 1}), Rows{"CCCCCC"});

    // Too long for the row: cut, and the cut shows.
    const std::string longer = saved + "/and/a/folder/name/too/long/for/the/row";
    draw_status_bar(b, b.area(), 500, longer);
    // 1 + 66 + the one-column "…" fills the 68 columns, so the interval keeps its place.
    EXPECT_EQ(row_text(b, 0), " " + longer.substr(0, 66) + "…" + "      500ms ");
}

} // namespace
} // namespace velto::ui
