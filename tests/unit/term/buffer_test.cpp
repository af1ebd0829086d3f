#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/buffer.hpp"
#include "term/text_width.hpp"
#include "unit/term/grid.hpp"

namespace velto::term {
namespace {

using test::symbol_rows;

constexpr Color kRed = Color::hex(0xF87171);
constexpr Color kBlue = Color::hex(0x38BDF8);
constexpr Color kPanel = Color::hex(0x0B1120);

TEST(TextWidth, CountsDisplayColumns)
{
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"名前", 4},    // East Asian wide
        {"ｶﾀｶﾅ", 4},    // halfwidth forms stay narrow
        {"ＡＢ", 4},    // fullwidth
        {"e\u0301", 1}, // combining acute joins the e
        {"\u0301x", 1}, // a mark with nothing before it is dropped
        {"👍", 2},
        {"a\u200bb", 3},    // zero-width space: a format character, shown as U+FFFD
        {"\x1b[31mred", 7}, // ESC takes no column, the rest is plain text
        {"tab\there\n", 7},
        {"\xff", 1}, // ill-formed: one U+FFFD
        {"─│┌●", 4},
    };
    for (auto [text, width] : cases) EXPECT_EQ(display_width(text), width) << testing::PrintToString(std::string(text));
}

TEST(TextWidth, CutsAtCharacterBoundaries)
{
    EXPECT_EQ(cut_to_width("abcdef", 3), "abc");
    EXPECT_EQ(cut_to_width("名前", 3), "名"); // the second wide character would stick out
    EXPECT_EQ(cut_to_width("名前", 1), "");
    EXPECT_EQ(cut_to_width("e\u0301x", 1), "e\u0301"); // the mark stays with its base
    EXPECT_EQ(cut_to_width("abc", 10), "abc");
    EXPECT_EQ(cut_to_width("abc", 0), "");

    EXPECT_EQ(cut_to_bytes("名前", 4), "名"); // 6 bytes per two characters: cut back to 3
    EXPECT_EQ(cut_to_bytes("名前", 2), "");
    EXPECT_EQ(cut_to_bytes("abc", 2), "ab");
    EXPECT_EQ(cut_to_bytes("abc", 9), "abc");
    EXPECT_EQ(cut_to_bytes("é", 1), "");
}

TEST(Buffer, UnsetStylePartsKeepTheCellsOwn)
{
    Buffer b(4, 1);
    b.set_style(b.area(), Style{.fg = kBlue, .bg = kPanel, .bold = true});
    b.set_string(0, 0, "ab", Style{.fg = kRed});
    const Cell* a = b.cell(0, 0);
    EXPECT_EQ(a->symbol(), "a");
    EXPECT_EQ(a->fg, kRed);
    EXPECT_EQ(a->bg, kPanel); // the panel's background stays under the text
    EXPECT_TRUE(a->bold);

    b.set_string(0, 0, "c", Style{.bg = Color::reset(), .bold = false});
    EXPECT_EQ(b.cell(0, 0)->fg, kRed);
    EXPECT_EQ(b.cell(0, 0)->bg, Color::reset());
    EXPECT_FALSE(b.cell(0, 0)->bold);
    EXPECT_EQ(b.cell(2, 0)->fg, kBlue); // untouched by either write
}

TEST(Buffer, TextWritesClipAndKeepWideCharactersWhole)
{
    Buffer b(5, 2);
    EXPECT_EQ(b.set_string(3, 0, "abc", {}), 5);
    EXPECT_EQ(b.set_string(0, 1, "名前名", {}), 4); // the third would need columns 4 and 5
    EXPECT_EQ(symbol_rows(b), (std::vector<std::string>{"   ab", "名前 "}));
    EXPECT_EQ(b.cell(1, 1)->width(), 0); // continuation
    EXPECT_EQ(b.cell(0, 1)->width(), 2);

    Buffer c(6, 1);
    EXPECT_EQ(c.set_stringn(1, 0, "abcdef", 3, {}), 4);
    EXPECT_EQ(c.set_stringn(4, 0, "名前", 1, {}), 4); // a wide character never fits one column
    EXPECT_EQ(symbol_rows(c), (std::vector<std::string>{" abc  "}));
}

TEST(Buffer, ControlCharactersNeverReachACell)
{
    Buffer b(12, 1);
    b.set_string(0, 0,
                 "a\x1b[2J\x07\tb\xc2\x9b"
                 "1m\x7f\r\n",
                 {});
    EXPECT_EQ(symbol_rows(b), (std::vector<std::string>{"a[2Jb1m     "}));
    b.cell_mut(11, 0)->set_symbol("\x1b");
    EXPECT_EQ(b.cell(11, 0)->symbol(), " ");
    b.cell_mut(10, 0)->set_symbol("\x1bX");
    EXPECT_EQ(b.cell(10, 0)->symbol(), "X");
}

TEST(Buffer, CombiningMarksJoinTheirCell)
{
    Buffer b(4, 1);
    EXPECT_EQ(b.set_string(0, 0, "e\u0301a\u0308\u0323!", {}), 3);
    EXPECT_EQ(b.cell(0, 0)->symbol(), "e\u0301");
    EXPECT_EQ(b.cell(1, 0)->symbol(), "a\u0308\u0323");
    EXPECT_EQ(b.cell(2, 0)->symbol(), "!");
    // More marks than a cell holds: the base and the marks that fit stay.
    b.set_string(0, 0, "o\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301x", {});
    EXPECT_EQ(b.cell(0, 0)->symbol(), "o\u0301\u0301\u0301\u0301\u0301\u0301");
    EXPECT_EQ(b.cell(1, 0)->symbol(), "x");
}

// A character a terminal may print as nothing, or that makes it reorder the
// line, takes one cell as U+FFFD; what terminals join or vary in ways of their
// own (joiners, variation selectors, skin tones, tags) is not shown, so each
// emoji of a sequence stands alone; marks stay in their cell.
TEST(Buffer, CharactersATerminalMayNotPrintTakeOneCellAsTheStandIn)
{
    const struct {
        const char* what;
        std::string_view text;
        std::vector<std::string> cells;
    } cases[] = {
        {"line separator", "a\u2028b", {"a", "\uFFFD", "b"}},
        {"paragraph separator", "a\u2029b", {"a", "\uFFFD", "b"}},
        {"right-to-left override", "ab\u202Ec", {"a", "b", "\uFFFD", "c"}},
        {"left-to-right embedding", "\u202Aab", {"\uFFFD", "a", "b"}},
        {"isolates", "\u2066a\u2069", {"\uFFFD", "a", "\uFFFD"}},
        {"byte order mark", "a\uFEFF", {"a", "\uFFFD"}},
        {"word joiner", "a\u2060b", {"a", "\uFFFD", "b"}},
        {"language tag", "a\U000E0001", {"a", "\uFFFD"}},
        {"unassigned", "a\u0378b", {"a", "\uFFFD", "b"}},
        {"noncharacter", "\uFFFEa", {"\uFFFD", "a"}},
        {"a mark after the stand-in has no base", "\u2028\u0301a", {"\uFFFD", "a"}},
        {"zero-width joiner in an emoji", "\U0001F468\u200D\U0001F469", {"\U0001F468", "", "\U0001F469", ""}},
        {"zero-width joiner after a letter", "q\u200D\U0001F525", {"q", "\U0001F525", ""}},
        {"zero-width non-joiner", "a\u200Cb", {"a", "b"}},
        {"variation selector", "\u2764\uFE0Fx", {"\u2764", "x"}},
        {"skin tone", "\U0001F44D\U0001F3FDx", {"\U0001F44D", "", "x"}},
        {"flag", "\U0001F1E9\U0001F1EAx", {"\uFFFD", "\uFFFD", "x"}},
        {"tag sequence", "\U0001F3F4\U000E0067\U000E0062\U000E007Fx", {"\U0001F3F4", "", "x"}},
        {"newer than terminals know", "a\U0001FAE8b", {"a", "\uFFFD", "b"}},
        {"keycap", "1\uFE0F\u20E3x", {"1", "x"}},
        {"soft hyphen", "a\u00ADb", {"a", "\u00AD", "b"}},
        {"private use", "\uE000a", {"\uE000", "a"}},
    };
    for (const auto& c : cases) {
        Buffer b(8, 1);
        const std::uint16_t end = b.set_string(0, 0, c.text, {});
        std::vector<std::string> cells;
        for (std::uint32_t x = 0; x < end; ++x) cells.emplace_back(b.cell(x, 0)->symbol());
        EXPECT_EQ(cells, c.cells) << c.what;
        EXPECT_EQ(display_width(c.text), c.cells.size()) << c.what;
    }
}

TEST(Buffer, ClearingAnAreaResetsItsCells)
{
    Buffer b(4, 3);
    b.set_style(b.area(), Style{.fg = kBlue, .bg = kPanel, .bold = true});
    b.set_string(0, 1, "wxyz", {});
    b.reset_area(Rect{1, 1, 2, 5});
    EXPECT_EQ(*b.cell(1, 1), Cell());
    EXPECT_EQ(*b.cell(2, 2), Cell());
    EXPECT_EQ(b.cell(3, 1)->symbol(), "z");
    EXPECT_EQ(b.cell(0, 1)->bg, kPanel);
}

// Every size from empty up, every start in and around the buffer: nothing
// lands outside (the sanitizers watch), the cell count never changes, and no
// cell ever holds a control byte.
TEST(Buffer, NoWriteLeavesTheBuffer)
{
    const std::string_view texts[] = {"",    "a",        "hello world",    "名前名前", "e\u0301\u0301x", "\x1b[31m\x9b",
                                      "👍👍a", "\xf0\x9f", "ab\u200b\u200bc"};
    for (std::uint16_t w = 0; w <= 6; ++w) {
        for (std::uint16_t h = 0; h <= 3; ++h) {
            Buffer b(w, h);
            for (std::uint32_t y = 0; y <= h + 1u; ++y) {
                for (std::uint32_t x = 0; x <= w + 1u; ++x) {
                    for (std::string_view text : texts) {
                        for (std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
                            const auto end = b.set_stringn(x, y, text, max, Style{.fg = kRed});
                            if (x < w && y < h) {
                                EXPECT_LE(end, w);
                            }
                            b.set_line(x, y, Line{Span(text), Span("名x")}, max);
                        }
                    }
                    b.set_style(Rect{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 3, 3}, {});
                    b.reset_area(Rect{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 2, 9});
                }
            }
            ASSERT_EQ(b.cells().size(), std::size_t{w} * h);
            for (const Cell& c : b.cells()) {
                for (char ch : c.symbol()) {
                    EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
                }
            }
        }
    }
}

} // namespace
} // namespace velto::term
