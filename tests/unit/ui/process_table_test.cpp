/*
 * Drives draw_process_table over a model::State built by StateFixture, then reads the drawn buffer
 * back to pin the process panel. The tests cover the title, empty and undersized panels, flat and
 * tree rows, column widths with and without VRAM and labels, and the scrolling window. They also
 * cover the search line, footer hints and messages, and the kill confirmation box. Each draw uses
 * a fresh buffer and a fixed clock, because the search cursor's blink depends on the time passed
 * in. Two tests run model::take_snapshot first, so the table reads state the model derived.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "term/text_width.hpp"
#include "model/rows.hpp"
#include "ui/process_table.hpp"
#include "unit/model/state_fixture.hpp"
#include "unit/ui/view_grid.hpp"

namespace velto::ui {
namespace {

using namespace test;
using term::Buffer;
using term::Rect;
using velto::test::process;
using velto::test::StateFixture;

// Panel 80 wide: inner 78, the name column 38 without VRAM, 27 with it.
const std::vector<std::size_t> kFlat = {38, 8, 8, 10, 10};
// Neighbouring columns are one cell apart. Without VRAM, 38 + 8 + 8 + 10 + 10 plus four gaps fills
// the 78 inner columns. The VRAM field's 10 columns and its gap come out of the name: 38 − 11 =
// 27.
const std::vector<std::size_t> kWithVram = {27, 8, 8, 10, 10, 10};

// Builds a time that many milliseconds after the system clock's epoch, so each test fixes the time
// the table draws at.
std::chrono::system_clock::time_point at_ms(std::int64_t ms)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// The default 80×12 gives the 78-column inner width that kFlat and kWithVram assume.
Buffer draw(const model::State& app, std::uint16_t width = 80, std::uint16_t height = 12, std::int64_t now_ms = 0)
{
    Buffer b(width, height);
    draw_process_table(b, b.area(), app, at_ms(now_ms));
    return b;
}

// The title lists the filter, the flat or tree layout, the sort key and, while the query is not
// being typed, the query. With search_mode on, the query moves to the search line and leaves the
// title.
TEST(ProcessTable, TitleShowsFilterModeSortAndALeftSearch)
{
    StateFixture f;
    f.state.view_filter = model::ViewFilter::Watch;
    f.state.tree_view = true;
    f.state.sort_column = model::SortColumn::Cpu;
    f.state.search_query = "co";
    Buffer b = draw(f.state);
    EXPECT_EQ(text_at(b, 0, 0, 45), "┌ PROCESSES [WATCH] TREE sort: CPU%  /co " + repeat("─", 4));
    EXPECT_EQ(fg_rows(b, {1, 0, 43, 1}),
              Rows{std::string(11, 'T') + std::string(8, 'A') + "GGGGG" + std::string(11, 'D') + "WWWWW" + "rrr"});
    // Bold covers the panel name and the spaces on both sides of it, and stops where the filter's
    // bracket starts at x = 12.
    EXPECT_EQ(bold_rows(b, {1, 0, 12, 1}), Rows{"BBBBBBBBBBB."});

    f.state.search_mode = true; // typing: the query shows on the search line instead
    f.state.tree_view = false;
    f.state.view_filter = model::ViewFilter::All;
    EXPECT_EQ(text_at(draw(f.state), 0, 0, 35), "┌ PROCESSES [ALL] FLAT sort: CPU% ─");
}

// With no processes the panel waits for data. A filter that matches nothing says so, and a query
// that matches nothing wins over the filter message when both leave the list empty.
TEST(ProcessTable, EmptyStatesAndTheSizeGate)
{
    StateFixture f;
    EXPECT_EQ(text_at(draw(f.state), 1, 1, 19), "Waiting for data...");
    f.state.snapshot.processes = {process(1, "sleep")};
    f.state.view_filter = model::ViewFilter::Ai;
    EXPECT_EQ(text_at(draw(f.state), 1, 1, 21), "No matching processes");
    f.state.search_query = "zz";
    EXPECT_EQ(text_at(draw(f.state), 1, 1, 25), "No processes match search");
    EXPECT_EQ(fg_rows(draw(f.state), {1, 1, 3, 1}), Rows{"DDD"});

    // Inner 29 x 3 or 30 x 2: the panel alone.
    f.state.view_filter = model::ViewFilter::All;
    f.state.search_query.clear();
    // Inner sizes 29×3 and 30×2 leave every inner cell blank. 32×5 (inner 30×3) is drawn, with the
    // footer hint on its last inner row.
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{31, 5}, {32, 4}}) {
        const Buffer b = draw(f.state, w, h);
        for (std::uint32_t y = 1; y + 1 < h; ++y) EXPECT_EQ(text_at(b, 1, y, w - 2u), spaces(w - 2u)) << w << "x" << h;
    }
    EXPECT_EQ(text_at(draw(f.state, 32, 5), 1, 3, 9), " / search");
}

TEST(ProcessTable, FlatRowsCellsAndColumns)
{
    StateFixture f;
    // 12.25 prints as 12.2 under half-to-even rounding, and 5,452,595 bytes as 5.2 MB, the same
    // texts the formatter tests pin.
    auto ai = process(4242, "python3", 5'452'595, 12.25f);
    ai.is_ai_workload = true;
    ai.ai_state = AiState::Loading;
    // A 50-character name overflows the 38-column name field, and 1023 bytes stays in plain bytes.
    auto plain = process(7, std::string(50, 'x'), 1023, 0.0f);
    f.state.snapshot.processes = {ai, plain};
    // selection indexes the listed rows, so 1 is the second process. Only that row gets the ▸
    // marker and a different background across all 78 columns.
    f.state.selection = 1;
    Buffer b = draw(f.state);
    EXPECT_EQ(text_at(b, 1, 1, 78), columns({"  NAME", "    PID", "   CPU%", "      MEM", "  AI"}, kFlat));
    EXPECT_EQ(fg_rows(b, {1, 1, 6, 1}), Rows{"MMMMMM"});
    EXPECT_EQ(bold_rows(b, {1, 1, 6, 1}), Rows{"BBBBBB"});
    EXPECT_EQ(text_at(b, 1, 2, 78), columns({"  python3", "   4242", "   12.2", "   5.2 MB", "● load"}, kFlat));
    EXPECT_EQ(fg_rows(b, {1, 2, 78, 1}),
              Rows{columns({"PPPPPPPPP", "DDDDDDD", "TTTTTTT", "GGGGGGGGG", "WWWWWW"}, kFlat, '.')});
    // Cut to the column's 38 with a mark of the cut, so it never looks whole.
    EXPECT_EQ(text_at(b, 1, 3, 78),
              columns({"▸ " + std::string(35, 'x') + "…", "      7", "    0.0", "   1023 B", ""}, kFlat));
    EXPECT_EQ(bg_rows(b, {1, 2, 78, 2}), (Rows{std::string(78, 'b'), std::string(78, 't')}));
}

// One process with vram_bytes is enough for the column to appear on every row. Rows without the
// figure show a dash in it.
TEST(ProcessTable, VramColumnForEveryRowOnceOneProcessHasIt)
{
    StateFixture f;
    auto gpu = process(1, "ollama", 1'073'741'824);
    gpu.vram_bytes = 1'048'576;
    f.state.snapshot.processes = {gpu, process(2, "bash", 1536)};
    Buffer b = draw(f.state);
    EXPECT_EQ(text_at(b, 1, 1, 78),
              columns({"  NAME", "    PID", "   CPU%", "      MEM", "     VRAM", "  AI"}, kWithVram));
    EXPECT_EQ(text_at(b, 1, 2, 78),
              columns({"  ollama", "      1", "    0.0", "   1.0 GB", "   1.0 MB", ""}, kWithVram));
    EXPECT_EQ(text_at(b, 1, 3, 78), columns({"  bash", "      2", "    0.0", "     2 KB", "        —", ""}, kWithVram));
    // x = 58 is where the VRAM field starts: 1 + 27 + 1 + 8 + 1 + 8 + 1 + 10 + 1.
    EXPECT_EQ(fg_rows(b, {58, 3, 9, 1}), Rows{"VVVVVVVVV"});
}

// A 20-row window over 100 rows shows how the first row is chosen. A selection before the offset
// starts the window, one past offset + 19 ends it, and one inside leaves the offset as it is. The
// first row is never above 100 − 20 = 80. For example, selection 50 with offset 0 gives first 50 −
// 19 = 31, lit at window row 19.
TEST(ProcessTable, WindowKeepsTheSelectionInView)
{
    StateFixture f;
    // Names p000 to p099 let text_at read back which process opens the window.
    for (std::uint32_t i = 0; i < 100; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "p%03u", i);
        f.state.snapshot.processes.push_back(process(i, name));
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
        f.state.selection = c.selection;
        f.state.scroll_offset = c.scroll;
        const Buffer b = draw(f.state, 80, 24); // 20 rows in the window
        char first[8];
        std::snprintf(first, sizeof first, "p%03zu", c.first);
        // Column 3 skips the border and the two-column marker, so the name starts there.
        EXPECT_EQ(text_at(b, 3, 2, 4), first) << c.first;
        for (std::uint32_t row = 0; row < 20; ++row) {
            const bool lit = c.highlighted == row;
            // Column 5 lies inside the name field, so its background shows whether that window row
            // is highlighted.
            EXPECT_EQ(b.cell(5, 2 + row)->bg, lit ? palette::TRACK : palette::BG) << c.first << " row " << row;
            EXPECT_EQ(text_at(b, 1, 2 + row, 2), lit ? "▸ " : "  ");
        }
    }
}

// Matching ignores case: "CHROM" finds both Chrome and chromium. The cursor block shows at 1,000
// ms, is hidden at 1,500 ms, and still shows at a time 7 ms before the epoch. The count says
// "match" for one and "matches" otherwise, zero included.
TEST(ProcessTable, SearchLineCountsMatchesAndBlinksItsCursor)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "Chrome"), process(2, "chromium"), process(3, "bash")};
    f.state.search_mode = true;
    f.state.search_query = "CHROM";
    Buffer on = draw(f.state, 80, 12, 1'000);
    EXPECT_EQ(text_at(on, 1, 1, 22), " / CHROM█  (2 matches)");
    EXPECT_EQ(fg_rows(on, {1, 1, 22, 1}), Rows{"WWWTTTTTW" + std::string(13, 'D')});
    // While typing, the search line takes inner row 1 and pushes the column header down to row 2.
    EXPECT_EQ(text_at(on, 1, 2, 6), "  NAME");
    EXPECT_EQ(text_at(draw(f.state, 80, 12, 1'500), 1, 1, 22), " / CHROM   (2 matches)");
    f.state.search_query = "bash";
    EXPECT_EQ(text_at(draw(f.state, 80, 12, -7), 1, 1, 19), " / bash█  (1 match)");
    f.state.search_query = "zzz";
    EXPECT_EQ(text_at(draw(f.state), 1, 1, 20), " / zzz█  (0 matches)");
}

// Processes are grouped by name. The two node processes form "node (2)", whose row sums CPU (1.5 +
// 2.0 = 3.5) and memory (300 + 200 = 500 B) and leaves the PID blank. Selection counts visible
// rows, so with node collapsed selection 1 is code.
TEST(ProcessTable, TreeRowsGroupsAndMembers)
{
    StateFixture f;
    auto node1 = process(10, "node", 300, 1.5f, ProcessCategory::Dev);
    auto node2 = process(11, "node", 200, 2.0f);
    f.state.snapshot.processes = {node1, node2, process(12, "code", 100, 0.5f)};
    f.state.tree_view = true;
    f.state.selection = 1;
    Buffer b = draw(f.state);
    // Collapsed, not highlighted: two blanks; the one-member group is a plain
    // process row, drawn as in the flat list, not as a member of the group.
    EXPECT_EQ(text_at(b, 1, 2, 78), columns({"  node (2)", "       ", "    3.5", "    500 B", ""}, kFlat));
    EXPECT_EQ(fg_rows(b, {1, 2, 10, 1}), Rows{"LLLLLLLLLL"});
    EXPECT_EQ(bold_rows(b, {1, 2, 10, 1}), Rows{"BBBBBBBBBB"});
    EXPECT_EQ(text_at(b, 1, 3, 10), "▸ code    ");
    EXPECT_EQ(fg_rows(b, {1, 3, 6, 1}), Rows{"TTTTTT"});

    f.state.selection = 0;
    EXPECT_EQ(text_at(draw(f.state), 1, 2, 10), "▸ node (2)");
    // expanded_groups is keyed by the group's name. Once it is opened the arrow becomes ▾, and the
    // members follow indented by two with their own PIDs. Selection 2 is now the second member.
    f.state.expanded_groups.insert("node");
    f.state.selection = 2;
    Buffer open = draw(f.state);
    EXPECT_EQ(text_at(open, 1, 2, 10), "▾ node (2)");
    EXPECT_EQ(text_at(open, 1, 3, 8), "    node");
    // The PID field starts at column 40, after the 38-column name and its gap.
    EXPECT_EQ(text_at(open, 40, 3, 7), "     10");
    EXPECT_EQ(text_at(open, 1, 4, 8), "  ▸ node");
    EXPECT_EQ(fg_rows(open, {1, 3, 8, 2}), (Rows{"MMMMMMMM", "MMMMMMMM"}));
    // The process alone after the members is not one of them.
    EXPECT_EQ(text_at(open, 1, 5, 8), "  code  ");
    EXPECT_EQ(fg_rows(open, {1, 5, 6, 1}), Rows{"TTTTTT"});
    f.state.selection = 3;
    EXPECT_EQ(text_at(draw(f.state), 1, 5, 8), "▸ code  ");
}

// The footer hints change with the state. A filter other than All adds "X kill all", tree layout
// offers "t flat" and the expand keys, and search mode replaces the hints. A status message takes
// the footer instead, and its first cell is coloured by outcome: full kills share one colour, and
// partial or failed kills another.
TEST(ProcessTable, FooterHintsAndStatusColours)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "a")};
    const std::string plain = " / search  ↑↓ nav  del/x kill  t tree  tab sort  esc back";
    Buffer b = draw(f.state);
    EXPECT_EQ(text_at(b, 1, 10, 57), plain);
    EXPECT_EQ(fg_rows(b, {1, 10, 20, 1}), Rows{"AAADDDDDDDDAAADDDDDA"});

    f.state.view_filter = model::ViewFilter::Dev;
    f.state.tree_view = true;
    Buffer filtered = draw(f.state);
    // The tree and filter hints run past 78 columns, so the expectation is the same text cut to
    // the inner width.
    EXPECT_EQ(
        text_at(filtered, 1, 10, 78),
        term::cut_to_width(" / search  ↑↓ nav  del/x kill  X kill all  t flat  →← expand  tab sort  esc back", 78));
    EXPECT_EQ(fg_rows(filtered, {32, 10, 2, 1}), Rows{"CC"});

    f.state.search_mode = true;
    EXPECT_EQ(text_at(draw(f.state), 1, 10, 51), " type to search  enter confirm  esc clear  del kill");
    EXPECT_EQ(fg_rows(draw(f.state), {1, 10, 7, 1}), Rows{"WWWWWWD"});

    const std::pair<const char*, char> messages[] = {
        {"Killed sleep (PID 3)", 'K'},
        {"Killed all 3 processes", 'K'},
        {"Killed 1/2 (1 failed)", 'C'},
        {"Failed to kill sleep: Access denied or process not found: 3", 'C'},
    };
    for (auto [message, colour] : messages) {
        f.state.status_message = message;
        const Buffer s = draw(f.state);
        // Byte size equals column count here because every message is ASCII.
        EXPECT_EQ(text_at(s, 1, 10, static_cast<std::uint32_t>(std::string(message).size())), message);
        EXPECT_EQ(fg_rows(s, {1, 10, 1, 1}), Rows{std::string(1, colour)}) << message;
    }
}

// Builds a multi-process kill target with PIDs numbered from 1 in the given order. Repeated names
// are kept, since the question's wording depends on them.
model::PendingKill kill_list(std::vector<const char*> names)
{
    model::PendingKill::List list;
    std::uint32_t pid = 1;
    for (const char* n : names) list.entries.push_back({pid++, n, 0});
    return {list};
}

TEST(ProcessTable, KillBoxAsksAndSitsByTheScreenCorner)
{
    StateFixture f;
    f.state.snapshot.processes = {process(42, "sleep")};
    f.state.pending_kill = model::PendingKill{model::PendingKill::Single{{42, "sleep", 0}}};
    // The process view's panel: below the ticker, above the status bar.
    Buffer b(80, 24);
    draw_process_table(b, {0, 1, 80, 22}, f.state, at_ms(0));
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

    // Repeated names collapse only when adjacent. a, a, b, c, d lists a, b, c and then "...", and
    // five node entries list node once, but a, b, a keeps all three. One entry takes the singular
    // "process".
    const std::pair<std::vector<const char*>, std::string> lists[] = {
        {{"a", "a", "b", "c", "d"}, " Kill 5 processes (a, b, c, ...)? "},
        {{"a", "b", "a"}, " Kill 3 processes (a, b, a)? "},
        {{"node", "node", "node", "node", "node"}, " Kill 5 processes (node)? "},
        {{"node"}, " Kill 1 process (node)? "},
    };
    for (const auto& [names, text] : lists) {
        f.state.pending_kill = kill_list(names);
        Buffer l(80, 24);
        draw_process_table(l, {0, 1, 80, 22}, f.state, at_ms(0));
        // The box is the question plus six columns, centred in the 80-wide panel, so its left edge
        // moves with the question's length.
        const std::uint32_t x = (80 - static_cast<std::uint32_t>(text.size() + 6)) / 2;
        EXPECT_EQ(text_at(l, x, 8, 19), "┌ CONFIRM KILL ALL ") << text;
        EXPECT_EQ(text_at(l, x + 1, 9, static_cast<std::uint32_t>(text.size())), text);
    }

    // A question wider than the panel: the box keeps two columns free and cuts the text.
    f.state.pending_kill = model::PendingKill{model::PendingKill::Single{{42, std::string(100, 'n'), 0}}};
    Buffer wide(80, 24);
    draw_process_table(wide, {0, 1, 80, 22}, f.state, at_ms(0));
    // The box runs from column 2 to 77, leaving columns 0–1 and 78–79 outside it.
    EXPECT_EQ(text_at(wide, 2, 8, 2), "┌ ");
    EXPECT_EQ(text_at(wide, 77, 9, 1), "│");
    EXPECT_EQ(text_at(wide, 78, 9, 1), " ");
}

// Wide CJK characters take two columns each and the combining accent none, so the PID field stays
// in place. The escape and bell bytes are dropped from the name, so no control byte reaches a
// cell.
TEST(ProcessTable, WideAndCombiningNamesKeepTheColumns)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "名前テスト"), process(2, "cafe\u0301"), process(3, "\x1b[2Jevil\x07")};
    Buffer b = draw(f.state);
    EXPECT_EQ(text_at(b, 1, 2, 47), columns({"  名前テスト", "      1"}, {38, 8}));
    EXPECT_EQ(text_at(b, 1, 3, 47), columns({"  cafe\u0301", "      2"}, {38, 8}));
    EXPECT_EQ(text_at(b, 1, 4, 47), columns({"  [2Jevil", "      3"}, {38, 8}));
}

// The kill question cuts the name at the box, never the PID or the count: at
// 40x12 and at 160x45 a name of any length leaves them whole.
TEST(ProcessTable, AKillQuestionCutsTheNameNeverThePidOrTheCount)
{
    // "qq" at the start and "_sleep_copy" at the end make both ends recognisable, so the tests can
    // tell the start is kept and the end cut.
    const std::string name = "qq" + std::string(150, 'L') + "_sleep_copy";
    StateFixture f;
    f.state.snapshot.processes = {process(4194304, name)};
    model::PendingKill::List list;
    // Twelve entries with distinct names, so no adjacent repeats collapse and the list needs a
    // cut.
    for (std::uint32_t pid = 1; pid <= 12; ++pid) list.entries.push_back({pid, name + std::to_string(pid), 0});
    const model::PendingKill kills[] = {model::PendingKill{model::PendingKill::Single{{4194304, name, 0}}},
                                        model::PendingKill{list}};
    for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{40, 12}, {160, 45}}) {
        for (const model::PendingKill& kill : kills) {
            f.state.pending_kill = kill;
            Buffer b(w, h);
            // The panel spans rows 1 to h − 2. The question row is (panel height − 5) / 2 rows
            // below the panel's top, plus the panel's offset of 1.
            draw_process_table(b, {0, 1, w, static_cast<std::uint16_t>(h - 2)}, f.state, at_ms(0));
            const std::string row = row_text(b, (h - 2u - 5u) / 2 + 1);
            const bool single = std::holds_alternative<model::PendingKill::Single>(kill.target);
            // Either form must end with the cut name's ellipsis followed by the whole suffix,
            // which proves the seven-digit PID or the closing bracket survives.
            const std::string end = single ? "… (PID 4194304)? " : "…)? ";
            EXPECT_NE(row.find(single ? "│ Kill qqLL" : "│ Kill 12 processes (qqLL"), std::string::npos) << row;
            EXPECT_NE(row.find(end), std::string::npos) << row;
        }
    }

    // Too narrow for any of the names: the count alone, with no empty brackets.
    list.entries.resize(9);
    f.state.pending_kill = model::PendingKill{list};
    for (const std::uint16_t w : {std::uint16_t{32}, std::uint16_t{33}, std::uint16_t{34}}) {
        Buffer b(w, 12);
        draw_process_table(b, {0, 1, w, 10}, f.state, at_ms(0));
        const std::string row = row_text(b, (10u - 5u) / 2 + 1);
        EXPECT_NE(row.find("│ Kill 9 processes"), std::string::npos) << row;
        EXPECT_EQ(row.find("()"), std::string::npos) << row;
    }
}

// The sampler's first sample has nothing to measure CPU time against: the
// column says its figures are coming rather than showing 0.0.
TEST(ProcessTable, TheFirstSamplesCpuColumnSaysItIsWaiting)
{
    StateFixture f;
    f.state.snapshot.processes = {process(1, "busy", 1024, 0.0f)};
    // sampled set to false marks the first sample. The CPU cell then reads "wait" in a single
    // colour instead of 0.0.
    f.state.snapshot.cpu.sampled = false;
    Buffer b = draw(f.state);
    EXPECT_EQ(text_at(b, 1, 2, 78), columns({"  busy", "      1", "   wait", "     1 KB", ""}, kFlat));
    // x = 49 is where the CPU field starts: 1 + 38 + 1 + 8 + 1.
    EXPECT_EQ(fg_rows(b, {49, 2, 7, 1}), Rows{"DDDDDDD"});
    f.state.snapshot.cpu.sampled = true;
    EXPECT_EQ(text_at(draw(f.state), 49, 2, 7), "    0.0");
}

// The selected process that ended keeps its row, its name and PID as last
// seen, marked as ended where its figures were.
TEST(ProcessTable, AnEndedRowIsMarkedAsEnded)
{
    StateFixture f;
    f.state.show_processes = true;
    Snapshot before;
    before.processes = {process(1, "alpha", 300), process(2, "qkchurn621", 200), process(3, "omega", 100)};
    model::take_snapshot(f.state, before);
    // Selecting the second process between the two snapshots lets the second take_snapshot find it
    // gone and record ended_selection.
    f.state.selection = 1;
    Snapshot after;
    after.processes = {process(1, "alpha", 300), process(3, "omega", 100)};
    model::take_snapshot(f.state, after);
    ASSERT_TRUE(f.state.ended_selection.has_value());
    const Buffer b = draw(f.state);
    // The ended row keeps its place between alpha and omega. Its CPU field says "ended", and the
    // memory and AI fields are blank.
    EXPECT_EQ(text_at(b, 1, 3, 78), columns({"▸ qkchurn621", "      2", "  ended", "", ""}, kFlat));
    EXPECT_EQ(fg_rows(b, {1, 3, 56, 1}), Rows{columns({"DDDDDDDDDDDD", "DDDDDDD", "WWWWWWW"}, {38, 8, 8}, '.')});
    EXPECT_EQ(text_at(b, 1, 4, 7), "  omega");
}

// Labels that plugins give processes have a column where the width allows;
// a label longer than its column is cut with a mark, as names are.
TEST(ProcessTable, PluginLabelsInAColumnWhereTheWidthAllows)
{
    StateFixture f;
    auto labelled = process(412, "python3", 2048);
    labelled.plugin_label = "job 17";
    auto long_label = process(414, "trainer", 512);
    long_label.plugin_label = "nightly-train-job-with-a-long-label";
    f.state.snapshot.processes = {labelled, process(413, "bash", 1024), long_label};
    // At 120 wide the inner 118 columns have room for a 16-column LABEL field after AI, one gap
    // after it.
    const Buffer wide = draw(f.state, 120);
    EXPECT_NE(row_text(wide, 1).find("  AI       LABEL"), std::string::npos) << row_text(wide, 1);
    EXPECT_NE(row_text(wide, 2).find("job 17"), std::string::npos) << row_text(wide, 2);
    // The label column is the last 16 of the inner 118 columns.
    EXPECT_EQ(text_at(wide, 102, 4, 17), " nightly-train-j…");
    // Where it does not fit, it gives way whole and the other columns stay.
    const Buffer narrow = draw(f.state, 70);
    // At 70 wide the label column is dropped whole, while MEM and the earlier columns still show.
    EXPECT_EQ(row_text(narrow, 1).find("LABEL"), std::string::npos) << row_text(narrow, 1);
    EXPECT_NE(row_text(narrow, 1).find("      MEM"), std::string::npos) << row_text(narrow, 1);
}

} // namespace
} // namespace velto::ui
