// The terminal views from outside: velto-tui in tmux with a plugin that
// reports a panel and metrics, its screens read back as text and with their
// colours.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tui_e2e/tui_session.hpp"

namespace velto {
namespace {

const std::string kLegend =
    " q quit  tab sort  p proc  / search  x kill  t tree  c cpu  g gpu  m mem  n net  h horizon  1-4 filter  [] "
    "resize  s snap  ? settings ";

// A configuration with one plugin: a panel of two entries and two metrics.
class PluginConfig {
public:
    PluginConfig()
    {
        file_ = dir_.write("velto.toml", std::string("[[plugins]]\nname = \"watcher\"\ncommand = \"") + VELTO_FAKE_PLUGIN +
                                             "\"\nargs = [\"answer\", \"--name\", \"gpu-watch\", \"--entry\", "
                                             "\"jobs:3:warn\", \"--entry\", \"model:llama:normal\", \"--metric\", "
                                             "\"tok/s:41.25:\", \"--metric\", \"queue:3:req\"]\n");
    }
    std::vector<std::string> args() const { return {"--config", file_.string()}; }

private:
    TempDir dir_;
    std::filesystem::path file_;
};

std::vector<std::string> lines_of(const std::string& screen)
{
    std::vector<std::string> lines;
    std::stringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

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
    PluginConfig config;
    Tui tui({.args = config.args()});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("● GPU-WATCH  3  llama")) << tui.pane().screen();
    ASSERT_TRUE(tui.pane().shows("│ tok/s 41.2 │ queue 3.0req │")) << tui.pane().screen();

    std::vector<std::string> lines = lines_of(tui.pane().screen());
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_EQ(lines[0].rfind(" Velto v1.5.1 │ CPU ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], rule(160));
    EXPECT_EQ(lines[44], kLegend + std::string(14, ' ') + "      500ms");
    // The watchlist to the right of the chart's 58 %: its header row and filter tabs.
    EXPECT_EQ(column_of(lines[3], " PROCESSES "), 93u) << lines[3];
    EXPECT_NE(lines[4].find(" ALL  ● AI  ■ DEV  ★ WATCH   sort:MEM"), std::string::npos) << lines[4];
    const int plugins = row_of(lines, " PLUGINS ─");
    ASSERT_GT(plugins, 0);
    EXPECT_NE(lines[plugins + 1].find("│● GPU-WATCH  3  llama "), std::string::npos);
    // The strip's four panels above the status bar.
    EXPECT_EQ(lines[36].rfind("┌ CPU ", 0), 0u) << lines[36];
    EXPECT_NE(lines[36].find("┌ GPU No GPU"), std::string::npos) << lines[36];
    EXPECT_NE(lines[36].find("┌ MEM "), std::string::npos);
    EXPECT_NE(lines[36].find("┌ NET "), std::string::npos);

    // 24-bit colours: the brand in the accent on the panel background, the
    // running plugin's icon in green, the legend on the deep background.
    const std::vector<std::string> styled = lines_of(tui.pane().screen(true));
    EXPECT_NE(styled[0].find("38;2;56;189;248m\x1b[48;2;11;17;32m Velto"), std::string::npos) << styled[0];
    EXPECT_NE(styled[plugins + 1].find("38;2;74;222;128m\x1b[48;2;6;8;16m●"), std::string::npos) << styled[plugins + 1];
    EXPECT_NE(styled[44].find("48;2;6;8;16m q "), std::string::npos) << styled[44];

    // The process view: one ticker row, the table, the kill question; Esc
    // cancels it without a kill.
    tui.pane().type("p");
    ASSERT_TRUE(tui.pane().shows("┌ PROCESSES [ALL] FLAT sort: MEM ")) << tui.pane().screen();
    lines = lines_of(tui.pane().screen());
    EXPECT_EQ(lines[0].rfind(" Velto v1.5.1 │ CPU ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("┌ PROCESSES [ALL] FLAT sort: MEM ", 0), 0u);
    EXPECT_NE(lines[2].find("NAME"), std::string::npos);
    EXPECT_NE(lines[2].find("    PID     CPU%        MEM"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("│▸ ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[42].rfind("│ / search  ↑↓ nav  del/x kill  t tree  tab sort  esc back", 0), 0u) << lines[42];
    EXPECT_EQ(lines[44].rfind(" q quit", 0), 0u);
    tui.pane().type("x");
    ASSERT_TRUE(tui.pane().shows("┌ CONFIRM KILL ─")) << tui.pane().screen();
    lines = lines_of(tui.pane().screen());
    const int box = row_of(lines, "┌ CONFIRM KILL ─");
    EXPECT_EQ(box, 19); // (43 - 5) / 2 from the screen's top
    EXPECT_NE(lines[box + 1].find("│ Kill "), std::string::npos);
    EXPECT_NE(lines[box + 2].find("│  y yes    any cancel"), std::string::npos);
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("CONFIRM KILL") == std::string::npos; }));

    // A filter from the process view shows in its title and on the dashboard's tabs.
    tui.pane().type("3");
    ASSERT_TRUE(tui.pane().shows("┌ PROCESSES [DEV] FLAT")) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(tui.pane().shows(" ALL  ● AI  ■ DEV  ★ WATCH")) << tui.pane().screen();
    const std::vector<std::string> tabs = lines_of(tui.pane().screen(true));
    EXPECT_NE(tabs[4].find("\x1b[1m\x1b[38;2;96;165;250m ■ DEV "), std::string::npos) << tabs[4];

    tui.pane().type("?");
    ASSERT_TRUE(tui.pane().shows("┌ Velto — help ─")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("        T  Telemetry: OFF"));
    lines = lines_of(tui.pane().screen());
    EXPECT_EQ(row_of(lines, "┌ Velto — help ─"), 9);
    EXPECT_EQ(column_of(lines[9], "┌ Velto — help ─"), 57u);
    tui.pane().type("z"); // any other key closes it
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("Velto — help") == std::string::npos; }));

    // At 99 columns the chart and the watchlist stack in equal halves.
    tui.pane().resize(99, 45);
    ASSERT_TRUE(test::wait_until([&] {
        const std::vector<std::string> now = lines_of(tui.pane().screen());
        return now.size() == 45 && now[20].rfind("│ PROCESSES ", 0) == 0;
    })) << tui.pane().screen();
    lines = lines_of(tui.pane().screen());
    EXPECT_EQ(lines[2], "┌" + rule(97) + "┐");
    EXPECT_EQ(lines[19].rfind("┌" + rule(97) + "┐", 0), 0u);

    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

TEST(TerminalViews, At120x30TheLegendIsCut)
{
    PluginConfig config;
    Tui tui({.cols = 120, .rows = 30, .args = config.args()});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    ASSERT_TRUE(tui.pane().shows("● GPU-WATCH")) << tui.pane().screen();
    const std::vector<std::string> lines = lines_of(tui.pane().screen());
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0].rfind(" Velto v1.5.1 │ CPU ", 0), 0u);
    EXPECT_EQ(lines[29], kLegend.substr(0, 108) + "      500ms");
    // Ticker 2, band 19, strip 8, status 1; the watchlist from column 69.
    EXPECT_EQ(lines[21].rfind("┌ CPU ", 0), 0u) << lines[21];
    EXPECT_EQ(column_of(lines[3], " PROCESSES "), 70u) << lines[3];
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

} // namespace
} // namespace velto
