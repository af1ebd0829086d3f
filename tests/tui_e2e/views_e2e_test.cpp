// The terminal views from outside: velto-tui in tmux with a plugin that
// reports a panel and metrics, or with stand-in GPUs, its screens read back
// as text and with their colours.
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tui_e2e/renamed_sleeps.hpp"
#include "tui_e2e/tui_session.hpp"

namespace velto {
namespace {

const std::string kLegend =
    " q quit  tab sort  p proc  / search  x kill  t tree  c cpu  g gpu  m mem  n net  h horizon  1-4 filter  [] "
    "resize  s snap  ? help ";

// A configuration with one plugin: a panel of two entries and two metrics.
class PluginConfig {
public:
    PluginConfig()
    {
        file_ =
            dir_.write("velto.toml", std::string("[[plugins]]\nname = \"watcher\"\ncommand = \"") + VELTO_FAKE_PLUGIN +
                                         "\"\nargs = [\"answer\", \"--name\", \"gpu-watch\", \"--entry\", "
                                         "\"jobs:3:warn\", \"--entry\", \"model:llama:normal\", \"--metric\", "
                                         "\"tok/s:41.25:\", \"--metric\", \"queue:3:req\"]\n");
    }
    std::vector<std::string> args() const { return {"--config", file_.string()}; }

private:
    TempDir dir_;
    std::filesystem::path file_;
};

// The row that holds `text`, or -1.
int row_of(const std::vector<std::string>& lines, const std::string& text)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

// Columns before `text` in its row (the screen's text is UTF-8).
std::size_t column_of(const std::string& line, const std::string& text)
{
    std::size_t columns = 0;
    const std::size_t end = line.find(text);
    for (std::size_t i = 0; i < end && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++columns;
    return columns;
}

std::string rule(std::size_t width)
{
    std::string out;
    for (std::size_t i = 0; i < width; ++i) out += "─";
    return out;
}

TEST(TerminalViews, DashboardProcessViewAndBoxesAt160x45)
{
    const RenamedSleeps victim("vviews" + std::to_string(::getpid() % 100000), 1);
    PluginConfig config;
    Tui tui({.args = config.args()});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("● GPU-WATCH  3  llama")) << tui.pane().screen();
    ASSERT_TRUE(tui.pane().shows("│ tok/s 41.2 │ queue 3.0req │")) << tui.pane().screen();

    std::vector<std::string> lines = screen_lines(tui.pane().screen());
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_EQ(lines[0].rfind(" Velto v1.5.1 │ CPU ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], rule(160));
    EXPECT_EQ(lines[44], kLegend + std::string(18, ' ') + "      500ms");
    // The watchlist to the right of the chart's 58 %: its header row and filter tabs.
    EXPECT_EQ(column_of(lines[3], " PROCESSES "), 93u) << lines[3];
    EXPECT_NE(lines[4].find(" ALL  ● AI  ■ DEV  ★ WATCH   sort:MEM"), std::string::npos) << lines[4];
    const int plugins = row_of(lines, " PLUGINS ─");
    ASSERT_GT(plugins, 0);
    EXPECT_NE(lines[static_cast<std::size_t>(plugins + 1)].find("│● GPU-WATCH  3  llama "), std::string::npos);
    // The strip's four panels above the status bar.
    EXPECT_EQ(lines[36].rfind("┌ CPU ", 0), 0u) << lines[36];
    EXPECT_NE(lines[36].find("┌ GPU No GPU"), std::string::npos) << lines[36];
    EXPECT_NE(lines[36].find("┌ MEM "), std::string::npos);
    EXPECT_NE(lines[36].find("┌ NET "), std::string::npos);

    // 24-bit colours: the brand in the accent on the panel background, the
    // running plugin's icon in green, the legend on the deep background.
    const std::vector<std::string> styled = screen_lines(tui.pane().screen(true));
    EXPECT_NE(styled[0].find("38;2;56;189;248m\x1b[48;2;11;17;32m Velto"), std::string::npos) << styled[0];
    EXPECT_NE(styled[static_cast<std::size_t>(plugins + 1)].find("38;2;74;222;128m\x1b[48;2;6;8;16m●"),
              std::string::npos)
        << styled[static_cast<std::size_t>(plugins + 1)];
    EXPECT_NE(styled[44].find("48;2;6;8;16m q "), std::string::npos) << styled[44];

    // The process view: one ticker row, the table, the kill question; Esc
    // cancels it without a kill.
    tui.pane().type("p");
    ASSERT_TRUE(tui.pane().shows("┌ PROCESSES [ALL] FLAT sort: MEM ")) << tui.pane().screen();
    lines = screen_lines(tui.pane().screen());
    EXPECT_EQ(lines[0].rfind(" Velto v1.5.1 │ CPU ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("┌ PROCESSES [ALL] FLAT sort: MEM ", 0), 0u);
    EXPECT_NE(lines[2].find("NAME"), std::string::npos);
    EXPECT_NE(lines[2].find("    PID     CPU%        MEM"), std::string::npos) << lines[2];
    // One row is selected; it is the first row unless a process of the machine
    // overtook it since, since the selection stays with its process.
    const auto selected = std::count_if(lines.begin() + 3, lines.begin() + 42,
                                        [](const std::string& line) { return line.rfind("│▸ ", 0) == 0; });
    EXPECT_EQ(selected, 1) << tui.pane().screen();
    EXPECT_EQ(lines[42].rfind("│ / search  ↑↓ nav  del/x kill  t tree  tab sort  esc back", 0), 0u) << lines[42];
    EXPECT_EQ(lines[44].rfind(" q quit", 0), 0u);
    // The question about a process of the test's own: a row of this busy
    // machine's may end before the key, and then there is nothing to ask.
    tui.pane().type("/" + victim.name());
    ASSERT_TRUE(tui.pane().shows("(1 match)")) << tui.pane().screen();
    tui.pane().keys({"Enter"});
    ASSERT_TRUE(tui.pane().shows("│▸ " + victim.name())) << tui.pane().screen();
    tui.pane().type("x");
    ASSERT_TRUE(tui.pane().shows("┌ CONFIRM KILL ─")) << tui.pane().screen();
    lines = screen_lines(tui.pane().screen());
    const int box = row_of(lines, "┌ CONFIRM KILL ─");
    EXPECT_EQ(box, 19); // (43 - 5) / 2 from the screen's top
    EXPECT_NE(lines[static_cast<std::size_t>(box + 1)].find("│ Kill "), std::string::npos);
    EXPECT_NE(lines[static_cast<std::size_t>(box + 2)].find("│  y yes    any cancel"), std::string::npos);
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("CONFIRM KILL") == std::string::npos; }));
    EXPECT_TRUE(victim.running(0));
    // Out of the search again: every process is listed.
    tui.pane().type("/");
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find(" / " + victim.name()) == std::string::npos; }))
        << tui.pane().screen();

    // A filter from the process view shows in its title and on the dashboard's tabs.
    tui.pane().type("3");
    ASSERT_TRUE(tui.pane().shows("┌ PROCESSES [DEV] FLAT")) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(tui.pane().shows(" ALL  ● AI  ■ DEV  ★ WATCH")) << tui.pane().screen();
    const std::vector<std::string> tabs = screen_lines(tui.pane().screen(true));
    EXPECT_NE(tabs[4].find("\x1b[1m\x1b[38;2;96;165;250m ■ DEV "), std::string::npos) << tabs[4];

    tui.pane().type("?");
    ASSERT_TRUE(tui.pane().shows("┌ Velto — help ─")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("        T  Telemetry: OFF"));
    lines = screen_lines(tui.pane().screen());
    EXPECT_EQ(row_of(lines, "┌ Velto — help ─"), 8); // 28 rows, with the page keys' row
    EXPECT_EQ(column_of(lines[8], "┌ Velto — help ─"), 57u);
    tui.pane().type("z"); // any other key closes it
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("Velto — help") == std::string::npos; }));

    // At 99 columns the chart and the watchlist stack in equal halves.
    tui.pane().resize(99, 45);
    ASSERT_TRUE(test::wait_until([&] {
        const std::vector<std::string> now = screen_lines(tui.pane().screen());
        return now.size() == 45 && now[20].rfind("│ PROCESSES ", 0) == 0;
    })) << tui.pane().screen();
    lines = screen_lines(tui.pane().screen());
    EXPECT_EQ(lines[2], "┌" + rule(97) + "┐");
    EXPECT_EQ(lines[19].rfind("┌" + rule(97) + "┐", 0), 0u);

    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

TEST(TerminalViews, At120x30TheLegendKeepsItsHelpKey)
{
    PluginConfig config;
    Tui tui({.cols = 120, .rows = 30, .args = config.args()});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    ASSERT_TRUE(tui.pane().shows("● GPU-WATCH")) << tui.pane().screen();
    const std::vector<std::string> lines = screen_lines(tui.pane().screen());
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0].rfind(" Velto v1.5.1 │ CPU ", 0), 0u);
    EXPECT_EQ(lines[29], kLegend.substr(0, 91) + " ? help " + std::string(9, ' ') + "      500ms");
    // Ticker 2, band 19, strip 8, status 1; the watchlist from column 69.
    EXPECT_EQ(lines[21].rfind("┌ CPU ", 0), 0u) << lines[21];
    EXPECT_EQ(column_of(lines[3], " PROCESSES "), 70u) << lines[3];
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// `count` columns of a screen row from column `from` (every glyph of the
// chart panel is one column wide).
std::string cells(const std::string& line, std::size_t from, std::size_t count)
{
    std::size_t column = 0, begin = line.size(), end = line.size();
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (column == from) begin = i;
        if (column == from + count) {
            end = i;
            break;
        }
        ++column;
    }
    return begin < end ? line.substr(begin, end - begin) : std::string();
}

std::string repeat(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// At 160x45 the chart panel takes columns 0-91 and rows 2-35: the tab row is
// row 3, the title row 4, and the chart area rows 5-34 over columns 1-90.
constexpr int kTabRow = 3, kTitleRow = 4, kChartTop = 5, kChartBottom = 34;
constexpr std::size_t kChartLeft = 1, kChartWidth = 90;

std::string chart_row(const std::vector<std::string>& lines, int row)
{
    return cells(lines[static_cast<std::size_t>(row)], kChartLeft, kChartWidth);
}

// The labels of a 0-100 scale at the right edge of the 30 chart rows.
void expect_percent_labels(const std::vector<std::string>& lines, const std::string& what)
{
    const std::pair<int, std::string> labels[] = {{5, "100"}, {12, "75"}, {19, "50"}, {26, "25"}, {34, "0"}};
    for (const auto& [row, label] : labels)
        EXPECT_EQ(cells(lines[static_cast<std::size_t>(row)], kChartLeft + kChartWidth - label.size(), label.size()),
                  label)
            << what << " row " << row;
}

// Two stand-in GPUs at a steady 30 % and 70 %, so every frame draws the same
// GPU charts.
class TwoGpus {
public:
    TwoGpus()
    {
        scenario_ = dir_.write("scenario", "device\nname Fake GPU\nutilization 30\nmemory 8589934592 2147483648\n"
                                           "device\nname Fake GPU 2\nutilization 70\nmemory 8589934592 1073741824\n");
        config_ = dir_.write("velto.toml", "[general]\nrefresh_ms = 1000\n");
    }
    RunOptions options() const
    {
        return {.env = {{"LD_LIBRARY_PATH", VELTO_FAKE_NVML_DIR}, {"VELTO_FAKE_NVML_SCENARIO", scenario_.string()}},
                .args = {"--config", config_.string()}};
    }

private:
    TempDir dir_;
    std::filesystem::path scenario_;
    std::filesystem::path config_;
};

struct Screen {
    std::vector<std::string> text;
    std::vector<std::string> styled;
};

Screen capture(Tui& tui) { return {screen_lines(tui.pane().screen()), screen_lines(tui.pane().screen(true))}; }

TEST(ChartPanelEndToEnd, EveryTabAndModeAt160x45)
{
    TwoGpus gpus;
    Tui tui(gpus.options());
    REQUIRE_TMUX(tui);
    // Two samples make two candles, the newest two columns in from the right
    // edge (where the "100" label hides its marker at full load), the one
    // before it two columns further left.
    ASSERT_TRUE(test::wait_until([&] {
        const std::vector<std::string> lines = screen_lines(tui.pane().screen());
        if (lines.size() != 45 || lines[kTabRow].find(" CANDLE ") == std::string::npos) return false;
        for (int row = kChartTop; row <= kChartBottom; ++row) {
            const std::string cell = cells(lines[static_cast<std::size_t>(row)], kChartLeft + kChartWidth - 4, 1);
            if (cell == "─" || cell == "│" || cell == "█" || cell == "▀" || cell == "▄") return true;
        }
        return false;
    })) << tui.pane().screen();

    // The footer gives the time the samples shown cover (seconds since the
    // first sample here), then the interval.
    const std::regex footer(" *[0-9]+s · 1000ms│");
    Screen s = capture(tui);
    EXPECT_EQ(cells(s.text[kTabRow], 0, 41), "│ [CPU]  GPU   MEM   NET   DISK   CANDLE ");
    EXPECT_TRUE(std::regex_match(cells(s.text[kTabRow], 41, 51), footer)) << s.text[kTabRow];
    EXPECT_NE(s.styled[kTabRow].find("\x1b[1m\x1b[38;2;56;189;248m[CPU]"), std::string::npos) << s.styled[kTabRow];
    EXPECT_NE(s.styled[kTabRow].find("38;2;56;189;248m CANDLE "), std::string::npos) << s.styled[kTabRow];
    EXPECT_NE(s.styled[kTabRow].find("38;2;61;80;112m GPU "), std::string::npos) << s.styled[kTabRow];
    EXPECT_TRUE(std::regex_search(
        s.styled[kTabRow], std::regex("38;2;61;80;112m[0-9]+s\x1b\\[38;2;31;45;72m · \x1b\\[38;2;61;80;112m1000ms")))
        << s.styled[kTabRow];
    const std::string title = cells(s.text[kTitleRow], 0, 92);
    EXPECT_NE(title.find("-Core "), std::string::npos) << title;
    EXPECT_TRUE(title.ends_with("— warn 80%  — crit 90%        │")) << title;
    EXPECT_NE(s.styled[kTitleRow].find("38;2;251;191;36m— \x1b[38;2;61;80;112mwarn 80%  \x1b[38;2;248;113;113m— "),
              std::string::npos)
        << s.styled[kTitleRow];
    expect_percent_labels(s.text, "candles");
    // Warning and critical dashes at half brightness on rows 10 and 7, at
    // the left where no candle reaches yet; the dotted grid on rows 12, 19
    // and 27, unless the guide at the newest mean runs along one of them.
    EXPECT_TRUE(chart_row(s.text, 10).starts_with(repeat("╌╌╌   ", 5))) << s.text[10];
    EXPECT_TRUE(chart_row(s.text, 7).starts_with(repeat("╌╌╌   ", 5))) << s.text[7];
    EXPECT_NE(s.styled[10].find("38;2;125;95;18m╌╌╌"), std::string::npos) << s.styled[10];
    EXPECT_NE(s.styled[7].find("38;2;124;56;56m╌╌╌"), std::string::npos) << s.styled[7];
    for (const int row : {12, 19, 27}) {
        const std::string start = cells(s.text[static_cast<std::size_t>(row)], kChartLeft, 9);
        // The guide's dashes skip columns 3-5 and leave the dot of column 4.
        if (start != "╌╌╌ · ╌╌╌") {
            EXPECT_EQ(start, "·   ·   ·") << row;
        }
    }

    // Every tab in both modes: the marked tab, the view label, and the
    // footer and legend only for CPU, GPU and MEM.
    struct Step {
        const char* key;
        std::string tabs;   // the tab row up to its view label
        const char* marked; // the marked tab's colour and text
    };
    const Step steps[] = {
        {"h", " [CPU]  GPU   MEM   NET   DISK   HORIZON ", "56;189;248m[CPU]"},
        {"g", "  CPU  [GPU]  MEM   NET   DISK   HORIZON ", "167;139;250m[GPU]"},
        {"h", "  CPU  [GPU]  MEM   NET   DISK   AREA ", "167;139;250m[GPU]"},
        {"m", "  CPU   GPU  [MEM]  NET   DISK   AREA ", "52;211;153m[MEM]"},
        {"h", "  CPU   GPU  [MEM]  NET   DISK   HORIZON ", "52;211;153m[MEM]"},
        {"n", "  CPU   GPU   MEM  [NET]  DISK   HORIZON ", "251;146;60m[NET]"},
        {"h", "  CPU   GPU   MEM  [NET]  DISK   AREA ", "251;146;60m[NET]"},
        {"d", "  CPU   GPU   MEM   NET  [DISK]  AREA ", "234;179;8m[DISK]"},
        {"h", "  CPU   GPU   MEM   NET  [DISK]  HORIZON ", "234;179;8m[DISK]"},
        {"c", " [CPU]  GPU   MEM   NET   DISK   HORIZON ", "56;189;248m[CPU]"},
        {"h", " [CPU]  GPU   MEM   NET   DISK   CANDLE ", "56;189;248m[CPU]"},
    };
    std::map<std::string, Screen> gpu_screens;
    for (const Step& step : steps) {
        tui.pane().type(step.key);
        ASSERT_TRUE(test::wait_until([&] {
            s = capture(tui);
            return s.text.size() == 45 && s.styled.size() == 45 &&
                   cells(s.text[kTabRow], 0, 1 + step.tabs.size()) == "│" + step.tabs;
        })) << step.tabs
            << "\n"
            << tui.pane().screen();
        const std::string& what = step.tabs;
        const bool area = what.ends_with("AREA ");
        const bool footer_and_legend =
            what.find("[NET]") == std::string::npos && what.find("[DISK]") == std::string::npos;
        if (footer_and_legend) {
            EXPECT_TRUE(std::regex_match(cells(s.text[kTabRow], 79, 13), footer)) << what << "\n" << s.text[kTabRow];
        } else {
            EXPECT_EQ(cells(s.text[kTabRow], 79, 13), std::string(12, ' ') + "│") << what;
        }
        EXPECT_EQ(cells(s.text[kTitleRow], 0, 92).find("— warn 80%  — crit 90%") != std::string::npos,
                  footer_and_legend)
            << what << "\n"
            << s.text[kTitleRow];
        EXPECT_NE(s.styled[kTabRow].find(std::string("\x1b[1m\x1b[38;2;") + step.marked), std::string::npos)
            << what << "\n"
            << s.styled[kTabRow];
        EXPECT_NE(s.styled[kTabRow].find(area ? "38;2;61;80;112m AREA " : "38;2;56;189;248m "), std::string::npos)
            << what << "\n"
            << s.styled[kTabRow];
        if (what.find("[GPU]") != std::string::npos) gpu_screens[what] = s;
        if (what.find("[CPU]") != std::string::npos || what.find("[MEM]") != std::string::npos)
            expect_percent_labels(s.text, what);
        if (what.find("[MEM]") != std::string::npos) {
            EXPECT_NE(s.text[kTitleRow].find(" GB "), std::string::npos) << s.text[kTitleRow];
        }
        if (what.find("[NET]") != std::string::npos) {
            EXPECT_NE(s.text[kTitleRow].find("B/s "), std::string::npos) << s.text[kTitleRow];
        }
        // A rate's scale is its largest sample: no 0 to 100 labels beside it.
        if (!footer_and_legend) {
            EXPECT_NE(cells(s.text[kChartTop], kChartLeft + kChartWidth - 3, 3), "100") << what;
            EXPECT_NE(cells(s.text[19], kChartLeft + kChartWidth - 2, 2), "50") << what;
        }
        if (what.find("[DISK]") != std::string::npos) {
            EXPECT_EQ(cells(s.text[kTitleRow], 0, 3), "│ ↓") << s.text[kTitleRow];
        }
    }

    // The GPU charts of the steady 30 % and 70 %: dashes at 85 % and 95 %
    // (rows 9 and 6, at 40 % brightness); the first GPU filled (area) or
    // barred in its darkest third (horizon) up to row 26; in the area view the
    // second GPU's line in pink on row 14.
    for (const bool horizon : {true, false}) {
        const std::string key = std::string("  CPU  [GPU]  MEM   NET   DISK   ") + (horizon ? "HORIZON " : "AREA ");
        ASSERT_TRUE(gpu_screens.count(key)) << key;
        const Screen& gpu = gpu_screens[key];
        EXPECT_EQ(cells(gpu.text[kTitleRow], 0, 17), "│ 30.0% Fake GPU ") << gpu.text[kTitleRow];
        EXPECT_NE(gpu.styled[kTitleRow].find("\x1b[1m\x1b[38;2;167;139;250m 30.0%"), std::string::npos)
            << gpu.styled[kTitleRow];
        std::map<int, std::string> expected = {
            {5, std::string(87, ' ') + "100"}, {6, repeat("╌╌╌   ", 15)},
            {9, repeat("╌╌╌   ", 15)},         {12, std::string(88, ' ') + "75"},
            {19, std::string(88, ' ') + "50"}, {26, repeat(horizon ? "█" : "▀", 88) + "25"},
            {34, repeat("█", 89) + "0"},
        };
        for (int row = 27; row < 34; ++row) expected[row] = repeat("█", 90);
        if (!horizon) expected[14] = repeat("▀", 90);
        for (int row = kChartTop; row <= kChartBottom; ++row) {
            const std::string want = expected.count(row) ? expected[row] : std::string(kChartWidth, ' ');
            EXPECT_EQ(chart_row(gpu.text, row), want) << key << " row " << row;
        }
        EXPECT_NE(gpu.styled[9].find("38;2;100;76;14m╌╌╌"), std::string::npos) << gpu.styled[9];
        EXPECT_NE(gpu.styled[6].find("38;2;99;45;45m╌╌╌"), std::string::npos) << gpu.styled[6];
        EXPECT_NE(gpu.styled[30].find("38;2;41;34;62m███"), std::string::npos) << gpu.styled[30];
        if (!horizon) {
            EXPECT_NE(gpu.styled[14].find("38;2;219;39;119m▀▀▀"), std::string::npos) << gpu.styled[14];
            EXPECT_NE(gpu.styled[26].find("38;2;167;139;250m▀▀▀"), std::string::npos) << gpu.styled[26];
        }
    }
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// The first CPU reading has nothing to be measured against: it is no
// sample. Until samples arrive the CPU chart waits, centred in the chart
// area, the ticker and the chart title wait for the load, the strip's cores
// wait for data, the footer gives the interval alone (the samples cover no
// time yet); the horizon view waits the same way.
TEST(ChartPanelEndToEnd, WaitingForDataAt160x45)
{
    TempDir dir;
    const auto config = dir.write("velto.toml", "[general]\nrefresh_ms = 3600000\n");
    Tui tui({.args = {"--config", config.string()}});
    REQUIRE_TMUX(tui);
    const std::string waiting = "Please Wait... Collecting data. (0 samples)";
    ASSERT_TRUE(tui.pane().shows(waiting)) << tui.pane().screen();
    // The first snapshot is in: its memory figure shows.
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("MEM 0.0%") == std::string::npos; }))
        << tui.pane().screen();
    Screen s = capture(tui);
    EXPECT_EQ(s.text[0].rfind(" Velto v1.5.1 │ CPU Waiting... │ MEM ", 0), 0u) << s.text[0];
    EXPECT_EQ(cells(s.text[kTitleRow], 0, 13), "│ Waiting... ") << s.text[kTitleRow];
    EXPECT_EQ(s.text[36].rfind("┌ CPU ", 0), 0u) << s.text[36];
    EXPECT_EQ(cells(s.text[37], 0, 21), "│Waiting for data... ") << s.text[37];
    EXPECT_EQ(cells(s.text[19], 0, 92), "│" + std::string(23, ' ') + waiting + std::string(24, ' ') + "│");
    EXPECT_NE(s.styled[19].find("38;2;61;80;112mPlease Wait"), std::string::npos) << s.styled[19];
    EXPECT_EQ(cells(s.text[kTabRow], 75, 17), "       3600000ms│");
    tui.pane().type("h");
    ASSERT_TRUE(tui.pane().shows(" HORIZON ")) << tui.pane().screen();
    s = capture(tui);
    for (int row = kChartTop; row <= kChartBottom; ++row) {
        EXPECT_EQ(chart_row(s.text, row),
                  row == 19 ? std::string(23, ' ') + waiting + std::string(24, ' ') : std::string(kChartWidth, ' '))
            << row;
    }
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

} // namespace
} // namespace velto
