/*
 * Checks that the block, paragraph, table and sparkline widgets draw the right symbols and styles
 * into a Buffer. Each test renders one widget into an area and compares `symbol_rows` (the
 * buffer's symbols, row by row) with the expected text, then checks chosen cells' colours and
 * bold. Cells are addressed as (x, y) from the top-left. The last test renders every widget over
 * many buffer sizes and areas, including ones hanging off or lying outside the buffer, and resets
 * the area between rounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/block.hpp"
#include "term/paragraph.hpp"
#include "term/sparkline.hpp"
#include "term/table.hpp"
#include "unit/term/grid.hpp"

namespace velto::term {
namespace {

using test::symbol_rows;
using Rows = std::vector<std::string>;

// Each colour differs from the others, so a cell's colour shows which style reached it.
constexpr Color kBorder = Color::hex(0x182035);
constexpr Color kBg = Color::hex(0x0B1120);
constexpr Color kAccent = Color::hex(0x38BDF8);
constexpr Color kText = Color::hex(0xE2E8F0);
constexpr Color kTrack = Color::hex(0x0F1929);

TEST(BlockWidget, DrawsBordersTitleAndBackground)
{
    // The title starts right after the corner. " CPU " fills x 1 to 5 and "i7" fills x 6 and 7, so
    // cell 2 is the accented 'C' and cell 6 is the 'i' in the title style.
    Buffer b(9, 3);
    const Block block{.borders = AllBorders,
                      .border_style = {.fg = kBorder},
                      .style = {.bg = kBg},
                      .title = Line{Span(" CPU ", Style{.fg = kAccent, .bold = true}), Span("i7")},
                      .title_style = {.fg = kText}};
    block.render(b.area(), b);
    EXPECT_EQ(symbol_rows(b), (Rows{"┌ CPU i7┐", "│       │", "└───────┘"}));
    // A full border takes one cell from each side: 9 by 3 leaves 7 by 1 at (1, 1).
    EXPECT_EQ(block.inner(b.area()), (Rect{1, 1, 7, 1}));
    EXPECT_EQ(b.cell(0, 0)->fg, kBorder);
    EXPECT_EQ(b.cell(2, 0)->fg, kAccent); // the span's own colour wins
    EXPECT_TRUE(b.cell(2, 0)->bold);
    EXPECT_EQ(b.cell(6, 0)->fg, kText); // the title style under a span without one
    EXPECT_FALSE(b.cell(6, 0)->bold);
    // The background covers the border cells too, not only the inner area.
    for (const Cell& c : b.cells()) EXPECT_EQ(c.bg, kBg);
}

TEST(BlockWidget, PartialBordersAndLongTitles)
{
    Buffer b(6, 3);
    const Block top_only{.borders = BorderTop, .title = Line(" PLUGINS ")};
    top_only.render(b.area(), b);
    // With no side borders there are no corners, so the title starts at x 0 and is cut at the
    // width of 6. Only the top row is taken from the inner area.
    EXPECT_EQ(symbol_rows(b), (Rows{" PLUGI", "      ", "      "}));
    EXPECT_EQ(top_only.inner(b.area()), (Rect{0, 1, 6, 2}));

    Buffer c(5, 2);
    const Block boxed{.borders = AllBorders, .title = Line("abcdef")};
    boxed.render(c.area(), c);
    // Two border rows in a height of 2 leave nothing inside. The title is cut to the 3 cells
    // between the corners.
    EXPECT_EQ(symbol_rows(c), (Rows{"┌abc┐", "└───┘"}));
    EXPECT_TRUE(boxed.inner(c.area()).empty());
}

TEST(ParagraphWidget, AlignsAndCutsLines)
{
    Buffer b(7, 4);
    const Paragraph p{.lines = {Line("abc"), Line("abc", Style{.fg = kAccent}), Line("wide名前line"), Line("xy")},
                      .style = {.bg = kBg},
                      .alignment = Alignment::Center};
    // A line's own alignment overrides the paragraph's, so only row 1 is right-aligned.
    Paragraph right = p;
    right.lines[1].alignment = Alignment::Right;
    right.render(b.area(), b);
    // "wide" plus 名 fill 6 of the 7 columns. 前 needs 2 and only 1 is left, so it is dropped and
    // the cell stays blank. Centring "xy" in 7 puts 2 blanks before it and 3 after.
    EXPECT_EQ(symbol_rows(b), (Rows{"  abc  ", "    abc", "wide名 ", "  xy   "}));
    for (const Cell& c : b.cells()) EXPECT_EQ(c.bg, kBg); // the whole area, not only the text
    // The right-aligned "abc" sits at x 4 to 6, so cell 4 is its 'a'.
    EXPECT_EQ(b.cell(4, 1)->fg, kAccent);
}

TEST(ParagraphWidget, WrapsAtWordsAndTrimsContinuedRows)
{
    struct Case {
        const char* what;
        std::uint16_t width;
        std::string text;
        bool trim;
        Rows rows;
    };
    const Case cases[] = {
        {"words",
         12,
         "Update check failed: connection refused by host",
         true,
         {"Update check", "failed:     ", "connection  ", "refused by  ", "host        "}},
        {"kept blanks start the next row", 4, "aa  bb", false, {"aa  ", "  bb", "    "}},
        {"trimmed blanks do not", 4, "aa  bb", true, {"aa  ", "bb  ", "    "}},
        {"the first row keeps its indent", 6, "  ab cd ef", true, {"  ab  ", "cd ef ", "      "}},
        {"a long word breaks anywhere", 3, "abcdefgh", true, {"abc", "def", "gh ", "   "}},
        {"a long word after a short one", 4, "ab cdefgh", true, {"ab c", "defg", "h   "}},
        {"wide characters never split", 3, "名前名", true, {"名 ", "前 ", "名 "}},
        {"an empty line is a blank row", 3, "", true, {"   ", "   ", "   "}},
    };
    for (const auto& c : cases) {
        // Some cases have more rows than the text needs, which checks that the leftover rows stay
        // blank.
        const auto rows = static_cast<std::uint16_t>(c.rows.size());
        Buffer b(c.width, rows);
        Paragraph{.lines = {Line(c.text)}, .wrap = true, .trim = c.trim}.render(b.area(), b);
        EXPECT_EQ(symbol_rows(b), c.rows) << c.what;
    }
}

// The side borders leave 7 columns. "one two" fills them, and "three" is centred on the next row
// with one blank on each side, keeping the colour of its span.
TEST(ParagraphWidget, WrappedRowsAlignAndKeepSpanStyles)
{
    Buffer b(9, 3);
    const Paragraph p{.lines = {Line{Span("one two ", Style{.fg = kText}), Span("three", Style{.fg = kAccent})}},
                      .alignment = Alignment::Center,
                      .wrap = true,
                      .block = Block{.borders = BorderLeft | BorderRight}};
    p.render(b.area(), b);
    EXPECT_EQ(symbol_rows(b), (Rows{"│one two│", "│ three │", "│       │"}));
    EXPECT_EQ(b.cell(1, 0)->fg, kText);
    EXPECT_EQ(b.cell(2, 1)->fg, kAccent);
}

TEST(TableWidget, ColumnsHeaderAndHighlight)
{
    Buffer b(10, 4);
    // Across 10 columns, the `min(4)` column grows to 6, one blank separates it from the 3-column
    // PID, and 6 + 1 + 3 = 10. After the header only three rows fit, so "never" is not drawn.
    // `selected` 1 is "bash", on screen row 2.
    const Table t{.header = Row{{Line("NAME"), Line("PID")}},
                  .rows = {Row{{Line("systemd-journald"), Line{Span("1", Style{.fg = kAccent})}}},
                           Row{{Line("bash"), Line("42")}, Style{.fg = kText}}, Row{{Line("x"), Line("7")}},
                           Row{{Line("never"), Line("9")}}},
                  .widths = {Constraint::min(4), Constraint::length(3)},
                  .highlight_style = {.bg = kTrack},
                  .selected = 1};
    t.render(b.area(), b);
    EXPECT_EQ(symbol_rows(b), (Rows{"NAME   PID", "system 1  ", "bash   42 ", "x      7  "}));
    // The highlight background covers the whole selected row, the blank between columns included,
    // and the row's own style gives every cell its foreground. Row 1 is not selected and keeps the
    // reset background.
    for (std::uint32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(b.cell(x, 2)->bg, kTrack) << x; // gaps included
        EXPECT_EQ(b.cell(x, 2)->fg, kText) << x;
        EXPECT_EQ(b.cell(x, 1)->bg, Color::reset()) << x;
    }
    EXPECT_EQ(b.cell(7, 1)->fg, kAccent);
}

TEST(TableWidget, RightAlignedCells)
{
    Buffer b(9, 1);
    Line pid("42");
    pid.alignment = Alignment::Right;
    // 3 + 1 blank + 5 = 9 columns. "42" is right-aligned in the second column, so it lands at x 7
    // and 8.
    Table{.rows = {Row{{Line("ab"), pid}}}, .widths = {Constraint::length(3), Constraint::length(5)}}.render(b.area(),
                                                                                                             b);
    EXPECT_EQ(symbol_rows(b), (Rows{"ab     42"}));
}

TEST(SparklineWidget, EighthsFromTheBottomUp)
{
    const std::uint64_t data[] = {0, 50, 100, 200, 30};
    Buffer b(6, 2);
    // The area is 4 by 2 inside a 6-wide buffer, so two rows give 16 eighths per column. 200 is
    // capped at a full column, and columns 4 and 5 are left untouched.
    Sparkline{.data = data, .max = 100, .style = {.fg = kAccent}}.render(Rect{0, 0, 4, 2}, b);
    // Heights in eighths: v * 2 * 8 / 100 = 0, 8, 16, 32; the fifth has no column.
    EXPECT_EQ(symbol_rows(b), (Rows{"  ██  ", " ███  "}));
    EXPECT_EQ(b.cell(0, 0)->fg, kAccent); // a blank column is drawn too
    EXPECT_EQ(b.cell(4, 1)->fg, Color::reset());

    // One row gives 8 eighths, and heights round down: 12 gives 0.96, which is blank, 13 gives ▁,
    // 62 gives ▄ and 87 gives ▆.
    const std::uint64_t levels[] = {0, 12, 13, 25, 50, 62, 75, 87, 100};
    Buffer one(9, 1);
    Sparkline{.data = levels, .max = 100}.render(one.area(), one);
    EXPECT_EQ(symbol_rows(one), (Rows{"  ▁▂▄▄▆▆█"}));
}

TEST(SparklineWidget, ScaleFromDataOrZero)
{
    const std::uint64_t data[] = {1, 2, 4};
    Buffer b(3, 1);
    // With no max, the largest value is the top: 1 * 8 / 4 = 2 (▂), 2 gives 4 (▄), 4 gives 8 (█).
    Sparkline{.data = data}.render(b.area(), b); // top = 4
    EXPECT_EQ(symbol_rows(b), (Rows{"▂▄█"}));

    const std::uint64_t zeros[] = {0, 0};
    Buffer z(2, 1);
    // All-zero data, and a max of 0 with non-zero data, both draw blank columns.
    Sparkline{.data = zeros, .max = 1}.render(z.area(), z);
    EXPECT_EQ(symbol_rows(z), (Rows{"  "}));
    Sparkline{.data = data, .max = 0}.render(z.area(), z);
    EXPECT_EQ(symbol_rows(z), (Rows{"  "}));

    // UINT64_MAX / 2 is just under half of the top, so it gets 7 of 16 eighths: a full ▇ is not
    // reached. The expected rows need the scaling done without wrapping in 64 bits.
    const std::uint64_t huge[] = {UINT64_MAX, UINT64_MAX / 2};
    Buffer h(2, 2);
    Sparkline{.data = huge}.render(h.area(), h);
    EXPECT_EQ(symbol_rows(h), (Rows{"█ ", "█▇"}));
}

// Widgets at every small size and at areas partly or wholly off the buffer:
// nothing outside is touched (the sanitizers watch) and nothing fails.
TEST(Widgets, AnySizeAnyPlace)
{
    const std::uint64_t data[] = {5, 0, 9, 3};
    const Line title{Span(" T名 ", Style{.bold = true}), Span("detail")};
    for (std::uint16_t bw = 0; bw <= 5; ++bw) {
        for (std::uint16_t bh = 0; bh <= 4; ++bh) {
            Buffer b(bw, bh);
            for (std::uint16_t x = 0; x <= bw + 1; ++x) {
                for (std::uint16_t w = 0; w <= 7; ++w) {
                    for (std::uint16_t h = 0; h <= 5; ++h) {
                        // The y offset follows x, so areas start at different rows without another
                        // loop.
                        const Rect area{x, static_cast<std::uint16_t>(x % 3), w, h};
                        Block{.borders = AllBorders, .title = title}.render(area, b);
                        // The text mixes a wide character with an e plus a combining accent. Even
                        // widths wrap and odd widths do not.
                        Paragraph{.lines = {Line("a b名 cdefg e\u0301"), Line("")},
                                  .wrap = (w % 2) == 0,
                                  .block = Block{.borders = BorderTop}}
                            .render(area, b);
                        Table{.header = Row{{Line("N"), Line("名")}},
                              .rows = {Row{{Line("x"), Line("y")}}},
                              .widths = {Constraint::min(1), Constraint::length(2)},
                              .selected = 0}
                            .render(area, b);
                        Sparkline{.data = data}.render(area, b);
                        b.reset_area(area);
                    }
                }
            }
            // Rendering at any area never changes the size of the buffer.
            EXPECT_EQ(b.cells().size(), std::size_t{bw} * bh);
        }
    }
}

} // namespace
} // namespace velto::term
