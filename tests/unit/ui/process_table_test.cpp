#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "term/text_width.hpp"
#include "ui/process_table.hpp"
#include "unit/tui/app_fixture.hpp"
#include "unit/ui/view_grid.hpp"

namespace velto::ui {
namespace {

using namespace test;
using term::Buffer;
using term::Rect;
using velto::test::AppFixture;
using velto::test::process;

// Panel 80 wide: inner 78, the name column 38 without VRAM, 27 with it.
const std::vector<std::size_t> kFlat = {38, 8, 8, 10, 10};
const std::vector<std::size_t> kWithVram = {27, 8, 8, 10, 10, 10};

std::chrono::system_clock::time_point at_ms(std::int64_t ms)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

Buffer draw(const tui::App& app, std::uint16_t width = 80, std::uint16_t height = 12, std::int64_t now_ms = 0)
{
    Buffer b(width, height);
    draw_process_table(b, b.area(), app, at_ms(now_ms));
    return b;
}

TEST(ProcessTable, TitleShowsFilterModeSortAndALeftSearch)
{
    AppFixture f;
    f.app.view_filter = tui::ViewFilter::Watch;
    f.app.tree_view = true;
    f.app.sort_column = tui::SortColumn::Cpu;
    f.app.search_query = "co";
    Buffer b = draw(f.app);
    EXPECT_EQ(text_at(b, 0, 0, 45), "┌ PROCESSES [WATCH] TREE sort: CPU%  /co " + repeat("─", 4));
    EXPECT_EQ(fg_rows(b, {1, 0, 43, 1}),
              Rows{std::string(11, 'T') + std::string(8, 'A') + "GGGGG" + std::string(11, 'D') + "WWWWW" + "rrr"});
    EXPECT_EQ(bold_rows(b, {1, 0, 12, 1}), Rows{"BBBBBBBBBBB."});

    f.app.search_mode = true; // typing: the query shows on the search line instead
    f.app.tree_view = false;
    f.app.view_filter = tui::ViewFilter::All;
    EXPECT_EQ(text_at(draw(f.app), 0, 0, 35), "┌ PROCESSES [ALL] FLAT sort: CPU% ─");
}

TEST(ProcessTable, EmptyStatesAndTheSizeGate)
{
    AppFixture f;
    EXPECT_EQ(text_at(draw(f.app), 1, 1, 19), "Waiting for data...");
    f.app.snapshot.processes = {process(1, "sleep")};
    f.app.view_filter = tui::ViewFilter::Ai;
    EXPECT_EQ(text_at(draw(f.app), 1, 1, 21), "No matching processes");
    f.app.search_query = "zz";
    EXPECT_EQ(text_at(draw(f.app), 1, 1, 25), "No processes match search");
    EXPECT_EQ(fg_rows(draw(f.app), {1, 1, 3, 1}), Rows{"DDD"});

    // Inner 29 x 3 or 30 x 2: the panel alone.
    f.app.view_filter = tui::ViewFilter::All;
    f.app.search_query.clear();
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{31, 5}, {32, 4}}) {
        const Buffer b = draw(f.app, w, h);
        for (std::uint32_t y = 1; y + 1 < h; ++y) EXPECT_EQ(text_at(b, 1, y, w - 2u), spaces(w - 2u)) << w << "x" << h;
    }
    EXPECT_EQ(text_at(draw(f.app, 32, 5), 1, 3, 9), " / search");
}

TEST(ProcessTable, FlatRowsCellsAndColumns)
{
    AppFixture f;
    auto ai = process(4242, "python3", 5'452'595, 12.25f);
    ai.is_ai_workload = true;
    ai.ai_state = AiState::Loading;
    auto plain = process(7, std::string(50, 'x'), 1023, 0.0f);
    f.app.snapshot.processes = {ai, plain};
    f.app.selection = 1;
    Buffer b = draw(f.app);
    EXPECT_EQ(text_at(b, 1, 1, 78), columns({"  NAME", "    PID", "   CPU%", "      MEM", "  AI"}, kFlat));
    EXPECT_EQ(fg_rows(b, {1, 1, 6, 1}), Rows{"MMMMMM"});
    EXPECT_EQ(bold_rows(b, {1, 1, 6, 1}), Rows{"BBBBBB"});
    EXPECT_EQ(text_at(b, 1, 2, 78), columns({"  python3", "   4242", "   12.2", "   5.2 MB", "● load"}, kFlat));
    EXPECT_EQ(fg_rows(b, {1, 2, 78, 1}),
              Rows{columns({"PPPPPPPPP", "DDDDDDD", "TTTTTTT", "GGGGGGGGG", "WWWWWW"}, kFlat, '.')});
    // Cut to 40 bytes (37 and "..."), then clipped at the column's 38.
    EXPECT_EQ(text_at(b, 1, 3, 78),
              columns({"▸ " + std::string(36, 'x'), "      7", "    0.0", "   1023 B", ""}, kFlat));
    EXPECT_EQ(bg_rows(b, {1, 2, 78, 2}), (Rows{std::string(78, 'b'), std::string(78, 't')}));
}

TEST(ProcessTable, VramColumnForEveryRowOnceOneProcessHasIt)
{
    AppFixture f;
    auto gpu = process(1, "ollama", 1'073'741'824);
    gpu.vram_bytes = 1'048'576;
    f.app.snapshot.processes = {gpu, process(2, "bash", 1536)};
    Buffer b = draw(f.app);
    EXPECT_EQ(text_at(b, 1, 1, 78),
              columns({"  NAME", "    PID", "   CPU%", "      MEM", "     VRAM", "  AI"}, kWithVram));
    EXPECT_EQ(text_at(b, 1, 2, 78),
              columns({"  ollama", "      1", "    0.0", "   1.0 GB", "   1.0 MB", ""}, kWithVram));
    EXPECT_EQ(text_at(b, 1, 3, 78), columns({"  bash", "      2", "    0.0", "     2 KB", "        —", ""}, kWithVram));
    EXPECT_EQ(fg_rows(b, {58, 3, 9, 1}), Rows{"VVVVVVVVV"});
}

TEST(ProcessTable, WindowKeepsTheSelectionInView)
{
    AppFixture f;
    for (std::uint32_t i = 0; i < 100; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "p%03u", i);
        f.app.snapshot.processes.push_back(process(i, name));
    }
    struct Case {
        std::optional<std::size_t> selection;
        std::size_t scroll;
        std::size_t first;
        std::optional<std::size_t> highlighted; // window row
    };
    const Case cases[] = {
        {std::nullopt, 0, 0, std::nullopt},
        {50, 0, 31, 19},            // the selection ends the window
        {50, 40, 40, 10},           // inside [offset, offset + 20)
        {5, 40, 5, 0},              // before the offset: it starts the window
        {150, 0, 80, std::nullopt}, // past the end (not yet clamped): the last rows, nothing highlighted
        {99, 95, 80, 19},           // never more than n - window
    };
    for (const Case& c : cases) {
        f.app.selection = c.selection;
        f.app.scroll_offset = c.scroll;
        const Buffer b = draw(f.app, 80, 24); // 20 rows in the window
        char first[8];
        std::snprintf(first, sizeof first, "p%03zu", c.first);
        EXPECT_EQ(text_at(b, 3, 2, 4), first) << c.first;
        for (std::uint32_t row = 0; row < 20; ++row) {
            const bool lit = c.highlighted == row;
            EXPECT_EQ(b.cell(5, 2 + row)->bg, lit ? palette::TRACK : palette::BG) << c.first << " row " << row;
            EXPECT_EQ(text_at(b, 1, 2 + row, 2), lit ? "▸ " : "  ");
        }
    }
}

TEST(ProcessTable, SearchLineCountsMatchesAndBlinksItsCursor)
{
    AppFixture f;
    f.app.snapshot.processes = {process(1, "Chrome"), process(2, "chromium"), process(3, "bash")};
    f.app.search_mode = true;
    f.app.search_query = "CHROM";
    Buffer on = draw(f.app, 80, 12, 1'000);
    EXPECT_EQ(text_at(on, 1, 1, 22), " / CHROM█  (2 matches)");
    EXPECT_EQ(fg_rows(on, {1, 1, 22, 1}), Rows{"WWWTTTTTW" + std::string(13, 'D')});
    EXPECT_EQ(text_at(on, 1, 2, 6), "  NAME");
    EXPECT_EQ(text_at(draw(f.app, 80, 12, 1'500), 1, 1, 22), " / CHROM   (2 matches)");
    f.app.search_query = "bash";
    EXPECT_EQ(text_at(draw(f.app, 80, 12, -7), 1, 1, 19), " / bash█  (1 match)");
    f.app.search_query = "zzz";
    EXPECT_EQ(text_at(draw(f.app), 1, 1, 20), " / zzz█  (0 matches)");
}

TEST(ProcessTable, TreeRowsGroupsAndMembers)
{
    AppFixture f;
    auto node1 = process(10, "node", 300, 1.5f, ProcessCategory::Dev);
    auto node2 = process(11, "node", 200, 2.0f);
    f.app.snapshot.processes = {node1, node2, process(12, "code", 100, 0.5f)};
    f.app.tree_view = true;
    f.app.selection = 1;
    Buffer b = draw(f.app);
    // Collapsed, not highlighted: two blanks; the one-member group is a plain process row.
    EXPECT_EQ(text_at(b, 1, 2, 78), columns({"  node (2)", "       ", "    3.5", "    500 B", ""}, kFlat));
    EXPECT_EQ(fg_rows(b, {1, 2, 10, 1}), Rows{"LLLLLLLLLL"});
    EXPECT_EQ(bold_rows(b, {1, 2, 10, 1}), Rows{"BBBBBBBBBB"});
    EXPECT_EQ(text_at(b, 1, 3, 10), "  ▸ code  ");
    EXPECT_EQ(fg_rows(b, {1, 3, 8, 1}), Rows{"MMMMMMMM"});

    f.app.selection = 0;
    EXPECT_EQ(text_at(draw(f.app), 1, 2, 10), "▸ node (2)");
    f.app.expanded_groups.insert("node");
    f.app.selection = 2;
    Buffer open = draw(f.app);
    EXPECT_EQ(text_at(open, 1, 2, 10), "▾ node (2)");
    EXPECT_EQ(text_at(open, 1, 3, 8), "    node");
    EXPECT_EQ(text_at(open, 40, 3, 7), "     10");
    EXPECT_EQ(text_at(open, 1, 4, 8), "  ▸ node");
    EXPECT_EQ(text_at(open, 1, 5, 8), "    code");
}

TEST(ProcessTable, FooterHintsAndStatusColours)
{
    AppFixture f;
    f.app.snapshot.processes = {process(1, "a")};
    const std::string plain = " / search  ↑↓ nav  del/x kill  t tree  tab sort  esc back";
    Buffer b = draw(f.app);
    EXPECT_EQ(text_at(b, 1, 10, 57), plain);
    EXPECT_EQ(fg_rows(b, {1, 10, 20, 1}), Rows{"AAADDDDDDDDAAADDDDDA"});

    f.app.view_filter = tui::ViewFilter::Dev;
    f.app.tree_view = true;
    Buffer filtered = draw(f.app);
    EXPECT_EQ(
        text_at(filtered, 1, 10, 78),
        term::cut_to_width(" / search  ↑↓ nav  del/x kill  X kill all  t flat  →← expand  tab sort  esc back", 78));
    EXPECT_EQ(fg_rows(filtered, {32, 10, 2, 1}), Rows{"CC"});

    f.app.search_mode = true;
    EXPECT_EQ(text_at(draw(f.app), 1, 10, 51), " type to search  enter confirm  esc clear  del kill");
    EXPECT_EQ(fg_rows(draw(f.app), {1, 10, 7, 1}), Rows{"WWWWWWD"});

    const std::pair<const char*, char> messages[] = {
        {"Killed sleep (PID 3)", 'K'},
        {"Killed all 3 processes", 'K'},
        {"Killed 1/2 (1 failed)", 'C'},
        {"Failed to kill sleep: Access denied or process not found: 3", 'C'},
    };
    for (auto [message, colour] : messages) {
        f.app.status_message = message;
        const Buffer s = draw(f.app);
        EXPECT_EQ(text_at(s, 1, 10, std::string(message).size()), message);
        EXPECT_EQ(fg_rows(s, {1, 10, 1, 1}), Rows{std::string(1, colour)}) << message;
    }
}

tui::PendingKill kill_list(std::vector<const char*> names)
{
    tui::PendingKill::List list;
    std::uint32_t pid = 1;
    for (const char* n : names) list.entries.push_back({pid++, n, 0});
    return {list};
}

TEST(ProcessTable, KillBoxAsksAndSitsByTheScreenCorner)
{
    AppFixture f;
    f.app.snapshot.processes = {process(42, "sleep")};
    f.app.pending_kill = tui::PendingKill{tui::PendingKill::Single{{42, "sleep", 0}}};
    // The process view's panel: below the ticker, above the status bar.
    Buffer b(80, 24);
    draw_process_table(b, {0, 1, 80, 22}, f.app, at_ms(0));
    const std::string question = " Kill sleep (PID 42)? ";
    // Width 22 + 6 at column (80 - 28) / 2, row (22 - 5) / 2 from the screen's top.
    EXPECT_EQ(text_at(b, 26, 8, 28), "┌ CONFIRM KILL " + repeat("─", 12) + "┐");
    EXPECT_EQ(text_at(b, 26, 9, 28), "│" + question + spaces(4) + "│");
    EXPECT_EQ(text_at(b, 26, 10, 28), "│  y yes    any cancel" + spaces(5) + "│");
    EXPECT_EQ(text_at(b, 26, 12, 28), "└" + repeat("─", 26) + "┘");
    EXPECT_EQ(fg_rows(b, {26, 8, 15, 1}), Rows{std::string(15, 'C')});
    EXPECT_EQ(fg_rows(b, {27, 10, 21, 1}), Rows{"CCCCMMMMMMMDDDDMMMMMM"});
    EXPECT_EQ(bold_rows(b, {27, 10, 21, 1}), Rows{"BBBB.......BBBB......"});
    EXPECT_EQ(fg_rows(b, {28, 9, 4, 1}), Rows{"TTTT"});

    const std::pair<std::vector<const char*>, std::string> lists[] = {
        {{"a", "a", "b", "c", "d"}, " Kill 5 processes (a, b, c, ...)? "},
        {{"a", "b", "a"}, " Kill 3 processes (a, b, a)? "},
        {{"node", "node", "node", "node", "node"}, " Kill 5 processes (node)? "},
    };
    for (const auto& [names, text] : lists) {
        f.app.pending_kill = kill_list(names);
        Buffer l(80, 24);
        draw_process_table(l, {0, 1, 80, 22}, f.app, at_ms(0));
        const std::uint32_t x = (80 - static_cast<std::uint32_t>(text.size() + 6)) / 2;
        EXPECT_EQ(text_at(l, x, 8, 19), "┌ CONFIRM KILL ALL ") << text;
        EXPECT_EQ(text_at(l, x + 1, 9, static_cast<std::uint32_t>(text.size())), text);
    }

    // A question wider than the panel: the box keeps two columns free and cuts the text.
    f.app.pending_kill = tui::PendingKill{tui::PendingKill::Single{{42, std::string(100, 'n'), 0}}};
    Buffer wide(80, 24);
    draw_process_table(wide, {0, 1, 80, 22}, f.app, at_ms(0));
    EXPECT_EQ(text_at(wide, 2, 8, 2), "┌ ");
    EXPECT_EQ(text_at(wide, 77, 9, 1), "│");
    EXPECT_EQ(text_at(wide, 78, 9, 1), " ");
}

TEST(ProcessTable, WideAndCombiningNamesKeepTheColumns)
{
    AppFixture f;
    f.app.snapshot.processes = {process(1, "名前テスト"), process(2, "cafe\u0301"), process(3, "\x1b[2Jevil\x07")};
    Buffer b = draw(f.app);
    EXPECT_EQ(text_at(b, 1, 2, 47), columns({"  名前テスト", "      1"}, {38, 8}));
    EXPECT_EQ(text_at(b, 1, 3, 47), columns({"  cafe\u0301", "      2"}, {38, 8}));
    EXPECT_EQ(text_at(b, 1, 4, 47), columns({"  [2Jevil", "      3"}, {38, 8}));
}

} // namespace
} // namespace velto::ui
