#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/text_width.hpp"
#include "ui/watchlist.hpp"
#include "unit/model/state_fixture.hpp"
#include "unit/ui/view_grid.hpp"

namespace velto::ui {
namespace {

using namespace test;
using term::Buffer;
using term::Rect;
using velto::test::process;
using velto::test::StateFixture;

PluginStatus plugin(std::string name, PluginState state, std::vector<PanelEntry> entries = {}, bool replied = true)
{
    PluginStatus p;
    p.name = p.display_name = std::move(name);
    p.state = state;
    if (replied) {
        p.response.emplace();
        if (!entries.empty()) p.response->panels.push_back(Panel{"main", "Main", std::move(entries)});
    }
    return p;
}

TEST(Watchlist, SizeGateLeavesTheEmptyPanel)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "a")};
    Buffer small(26, 7);
    draw_watchlist(small, small.area(), f.state);
    // No rows, but a word on where to see them.
    EXPECT_EQ(text_at(small, 1, 1, 24), "Press p for the processe");
    EXPECT_EQ(fg_rows(small, {1, 1, 24, 1}), Rows{std::string(24, 'D')});
    for (std::uint32_t y = 2; y < 6; ++y) EXPECT_EQ(text_at(small, 1, y, 24), spaces(24)) << y;
    EXPECT_EQ(bg_rows(small, small.area())[3], std::string(26, 'b'));
    EXPECT_EQ(fg_rows(small, {0, 0, 2, 1}), Rows{"rr"});

    Buffer fits(27, 8);
    draw_watchlist(fits, fits.area(), f.state);
    EXPECT_EQ(text_at(fits, 1, 1, 11), " PROCESSES ");
}

TEST(Watchlist, HeaderTabsAndSortLabel)
{
    StateFixture f;
    f.state.sort_column = model::SortColumn::Memory;
    Buffer b(42, 12);
    draw_watchlist(b, b.area(), f.state);
    // Inner 40: the tabs end two columns before the right edge.
    EXPECT_EQ(text_at(b, 1, 1, 40), " PROCESSES " + spaces(11) + " CPU [MEM] VRAM   ");
    EXPECT_EQ(fg_rows(b, {1, 1, 40, 1}), Rows{"MMMMMMMMMMM" + std::string(11, '.') + "DDDDDAAAAADDDDDD.."});
    EXPECT_EQ(bold_rows(b, {23, 1, 16, 1}), Rows{".....BBBBB......"});
    EXPECT_EQ(text_at(b, 1, 2, 40), " ALL  ● AI  ■ DEV  ★ WATCH   sort:MEM   ");

    f.state.sort_column = model::SortColumn::Pid;
    f.state.view_filter = model::ViewFilter::Dev;
    Buffer c(42, 12);
    draw_watchlist(c, c.area(), f.state);
    EXPECT_EQ(text_at(c, 23, 1, 16), " CPU  MEM  VRAM ");
    EXPECT_EQ(fg_rows(c, {23, 1, 16, 1}), Rows{std::string(16, 'D')});
    EXPECT_EQ(fg_rows(c, {1, 2, 37, 1}), Rows{"DDDDDDDDDDDLLLLLLLDDDDDDDDD..DDDDDDDD"});
    EXPECT_EQ(bold_rows(c, {12, 2, 7, 1}), Rows{"BBBBBBB"});
}

TEST(Watchlist, RowsFollowTheFilterAndTheArea)
{
    StateFixture f;
    for (std::uint32_t i = 0; i < 12; ++i)
        f.state.snapshot.processes.push_back(process(100 + i, "p" + std::to_string(i)));
    f.state.snapshot.processes[3].category = ProcessCategory::Dev;
    // Inner 38 x 14: rows of 1, 1, 10 and 2 (no plugins); beside all the
    // columns the name would keep 9, fewer than its 10: the AI column on the
    // right gives way whole, never cut.
    const std::vector<std::size_t> widths = {18, 6, 5, 6};
    Buffer b(40, 16);
    draw_watchlist(b, b.area(), f.state);
    EXPECT_EQ(text_at(b, 1, 3, 38), columns({"  NAME", "PID", "CPU%", "MEM"}, widths));
    EXPECT_EQ(fg_rows(b, {1, 3, 38, 1}), Rows{columns({"DDDDDD", "DDD", "DDDD", "DDD"}, widths, '.')});
    EXPECT_EQ(text_at(b, 1, 4, 38), columns({"  p0", "  100", " 0.0", "   0B"}, widths));
    EXPECT_EQ(text_at(b, 1, 12, 4), "  p8"); // nine rows under the header
    EXPECT_EQ(text_at(b, 1, 13, 10), " PLUGINS ─");
    EXPECT_EQ(text_at(b, 1, 14, 20), "No plugins connected");
    EXPECT_EQ(fg_rows(b, {1, 14, 3, 1}), Rows{"DDD"});
    EXPECT_EQ(bg_rows(b, {1, 13, 3, 2}), (Rows{"ddd", "ddd"}));
    EXPECT_EQ(fg_rows(b, {1, 13, 3, 1}), Rows{"DDD"});
    EXPECT_EQ(fg_rows(b, {12, 13, 3, 1}), Rows{"sss"});

    // Narrower still, the name keeps its 10 columns and more columns on the
    // right go, each whole.
    Buffer narrow(30, 16);
    draw_watchlist(narrow, narrow.area(), f.state);
    EXPECT_EQ(text_at(narrow, 1, 4, 28), columns({"  p0", "  100", " 0.0"}, {15, 6, 5}));

    f.state.view_filter = model::ViewFilter::Dev;
    Buffer dev(40, 16);
    draw_watchlist(dev, dev.area(), f.state);
    EXPECT_EQ(text_at(dev, 1, 4, 6), "■ p3  ");
    EXPECT_EQ(text_at(dev, 1, 5, 6), spaces(6));

    f.state.view_filter = model::ViewFilter::Watch;
    Buffer none(40, 16);
    draw_watchlist(none, none.area(), f.state);
    EXPECT_EQ(text_at(none, 1, 3, 21), "No matching processes");
    EXPECT_EQ(text_at(none, 1, 4, 6), spaces(6));

    f.state.snapshot.processes.clear();
    Buffer empty(40, 16);
    draw_watchlist(empty, empty.area(), f.state);
    EXPECT_EQ(text_at(empty, 1, 3, 19), "Waiting for data...");

    // Five plugins take six of nine inner rows: the table area of one row
    // has no room for a process.
    f.state.snapshot.processes = {process(1, "a")};
    f.state.view_filter = model::ViewFilter::All;
    for (int i = 0; i < 5; ++i) f.state.snapshot.plugins.push_back(plugin("p", PluginState::Running));
    Buffer low(40, 11);
    draw_watchlist(low, low.area(), f.state);
    EXPECT_EQ(text_at(low, 1, 3, 21), "No matching processes");
    EXPECT_EQ(text_at(low, 1, 4, 10), " PLUGINS ─");
}

TEST(Watchlist, CellsByCategoryCpuVramAndAiState)
{
    StateFixture f;
    auto ai = process(7, "llama", 1'610'612'736, 20.5f, ProcessCategory::Ai);
    ai.ai_state = AiState::Inferring;
    ai.vram_bytes = 5'452'595;
    auto dev = process(8, "code", 1536, 12.1f, ProcessCategory::Dev);
    dev.ai_state = AiState::Idle;
    auto watch = process(9, "sshd", 512, 12.0f, ProcessCategory::Watch);
    auto plain = process(10, "x", 0, 20.0f);
    f.state.snapshot.processes = {ai, dev, watch, plain};
    // Inner 50: the name column 50 - 36 = 14, VRAM shown for every row.
    const std::vector<std::size_t> widths = {14, 6, 5, 6, 6, 8};
    Buffer b(52, 14);
    draw_watchlist(b, b.area(), f.state);
    EXPECT_EQ(text_at(b, 1, 3, 50), columns({"  NAME", "PID", "CPU%", "MEM", "VRAM", ""}, widths));
    EXPECT_EQ(text_at(b, 1, 4, 50), columns({"● llama", "    7", "20.5", " 1.5G", "   5M", "● infer"}, widths));
    EXPECT_EQ(text_at(b, 1, 5, 50), columns({"■ code", "    8", "12.1", "   2K", "    —", "○ idle"}, widths));
    EXPECT_EQ(text_at(b, 1, 6, 50), columns({"★ sshd", "    9", "12.0", " 512B", "    —", ""}, widths));
    EXPECT_EQ(text_at(b, 1, 7, 50), columns({"  x", "   10", "20.0", "   0B", "    —", ""}, widths));
    EXPECT_EQ(fg_rows(b, {1, 4, 50, 4}),
              (Rows{columns({"PPPPPPP", "DDDDD", "CCCC", "GGGGG", "VVVVV", "PPPPPPP"}, widths, '.'),
                    columns({"LLLLLL", "DDDDD", "WWWW", "GGGGG", "DDDDD", "DDDDDD"}, widths, '.'),
                    columns({"WWWWWW", "DDDDD", "MMMM", "GGGGG", "DDDDD", ""}, widths, '.'),
                    columns({"TTT", "DDDDD", "WWWW", "GGGGG", "DDDDD", ""}, widths, '.')}));
    EXPECT_EQ(bg_rows(b, {1, 4, 50, 4}),
              (Rows{std::string(50, 't'), std::string(50, 'b'), std::string(50, 't'), std::string(50, 'b')}));
}

TEST(Watchlist, NamesCutToTheirColumnWithAMark)
{
    StateFixture f;
    auto p = process(1, std::string(30, 'n'));
    p.vram_bytes = 1;
    f.state.snapshot.processes = {p, process(2, std::string(27, 'm')), process(3, "ab名前" + std::string(30, 'z'))};
    // Table 60 wide with VRAM: the name column of 24 holds the marker and 22
    // columns of the name; a longer name shows 21 and "…", so it never
    // looks whole.
    const std::vector<std::size_t> widths = {24, 6};
    Buffer b(62, 14);
    draw_watchlist(b, b.area(), f.state);
    EXPECT_EQ(text_at(b, 1, 4, 31), columns({"  " + std::string(21, 'n') + "…", "    1"}, widths));
    EXPECT_EQ(text_at(b, 1, 5, 31), columns({"  " + std::string(21, 'm') + "…", "    2"}, widths));
    // Wide characters take two columns each; the PID column stays put.
    EXPECT_EQ(text_at(b, 1, 6, 31), columns({"  ab名前" + std::string(15, 'z') + "…", "    3"}, widths));
    // A name that fits stays whole.
    f.state.snapshot.processes = {p, process(2, std::string(22, 'm'))};
    Buffer whole(62, 14);
    draw_watchlist(whole, whole.area(), f.state);
    EXPECT_EQ(text_at(whole, 1, 5, 31), columns({"  " + std::string(22, 'm'), "    2"}, widths));
}

// A plugin whose replies take longer than a cycle says so, in the warning
// colour; being unhealthy says more and wins.
TEST(Watchlist, SlowPluginSaysSo)
{
    StateFixture f;
    f.state.snapshot.plugins = {plugin("laggy", PluginState::Running, {{"jobs", "3", "normal"}}),
                                plugin("hung", PluginState::Starting, {}, false),
                                plugin("worse", PluginState::Unhealthy)};
    for (PluginStatus& p : f.state.snapshot.plugins) p.slow = true;
    Buffer b(52, 20);
    draw_watchlist(b, b.area(), f.state);
    EXPECT_EQ(text_at(b, 1, 16, 16), "● LAGGY  3  slow");
    EXPECT_EQ(fg_rows(b, {1, 16, 16, 1}), Rows{"WWMMMMM..MWWWWWW"});
    EXPECT_EQ(text_at(b, 1, 17, 10), "○ HUNG  sl");
    EXPECT_EQ(fg_rows(b, {1, 17, 1, 1}), Rows{"W"});
    EXPECT_EQ(text_at(b, 1, 18, 18), "● WORSE  unhealthy");
}

TEST(Watchlist, PluginLines)
{
    StateFixture f;
    f.state.snapshot.plugins = {
        plugin("gpu-watch", PluginState::Running,
               {{"jobs", "3", "warn"}, {"model", "llama", "normal"}, {"x", "y", "dim"}}),
        plugin("straße", PluginState::Crashed, {{"k", "v", "Warn"}}),
        plugin("new", PluginState::Starting, {}, false),
        plugin("slow", PluginState::Unhealthy),
    };
    Buffer b(52, 20);
    draw_watchlist(b, b.area(), f.state);
    // Four plugins: a block of 5 rows, the border and four lines.
    EXPECT_EQ(text_at(b, 1, 14, 10), " PLUGINS ─");
    EXPECT_EQ(text_at(b, 1, 15, 22), "● GPU-WATCH  3  llama ");
    EXPECT_EQ(fg_rows(b, {1, 15, 22, 1}), Rows{"KKMMMMMMMMM..W..MMMMM."});
    EXPECT_EQ(bold_rows(b, {1, 15, 12, 1}), Rows{"..BBBBBBBBB."});
    EXPECT_EQ(text_at(b, 1, 16, 21), "● STRASSE  v  crashed");
    EXPECT_EQ(fg_rows(b, {1, 16, 21, 1}), Rows{"CCMMMMMMM..MCCCCCCCCC"});
    EXPECT_EQ(text_at(b, 1, 17, 18), "○ NEW  starting...");
    EXPECT_EQ(fg_rows(b, {1, 17, 18, 1}), Rows{"DDMMMDDDDDDDDDDDDD"});
    EXPECT_EQ(text_at(b, 1, 18, 17), "● SLOW  unhealthy");
    EXPECT_EQ(fg_rows(b, {1, 18, 1, 1}), Rows{"W"});

    for (int i = 0; i < 3; ++i)
        f.state.snapshot.plugins.push_back(plugin("more" + std::to_string(i), PluginState::Running));
    Buffer seven(52, 20);
    draw_watchlist(seven, seven.area(), f.state);
    // Six rows: four plugins listed, and the three more counted.
    EXPECT_EQ(text_at(seven, 1, 13, 10), " PLUGINS ─");
    EXPECT_EQ(text_at(seven, 1, 17, 17), "● SLOW  unhealthy");
    EXPECT_EQ(text_at(seven, 1, 18, 8), "+3 more ");
    EXPECT_EQ(fg_rows(seven, {1, 18, 7, 1}), Rows{"DDDDDDD"});
}

// The first sample's CPU column waits rather than shows 0.0; a plugin's
// label has a column where the width allows.
TEST(Watchlist, FirstSampleCpuWaitsAndLabelsWhereTheyFit)
{
    StateFixture f;
    auto labelled = process(7, "python3", 1024);
    labelled.plugin_label = "job 17";
    f.state.snapshot.processes = {labelled};
    f.state.snapshot.cpu.sampled = false;
    Buffer b(72, 12);
    draw_watchlist(b, b.area(), f.state);
    // Inner 70: the name takes 70 - (6 + 5 + 6 + 8 + 12 + 5 blanks) = 28.
    const std::vector<std::size_t> widths = {28, 6, 5, 6, 8, 12};
    EXPECT_EQ(text_at(b, 1, 3, 70), columns({"  NAME", "PID", "CPU%", "MEM", "", "LABEL"}, widths));
    EXPECT_EQ(text_at(b, 1, 4, 70), columns({"  python3", "    7", "wait", "   1K", "", "job 17"}, widths));
    Buffer narrow(42, 12);
    draw_watchlist(narrow, narrow.area(), f.state);
    EXPECT_EQ(text_at(narrow, 1, 3, 40).find("LABEL"), std::string::npos);
}

} // namespace
} // namespace velto::ui
