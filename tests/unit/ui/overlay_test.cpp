/*
 * Checks the modal overlays drawn over the main screen: the rectangle each one takes, the help
 * text and its layout at small sizes, the about box and the update notice. overlay_rect centres a
 * box of at most max_w by max_h in an area and shrinks it with the terminal. The draw functions
 * then write into a term::Buffer, and the tests read cells back through the view_grid helpers.
 * help_lines, help_row and draw_update_overlay return lines instead of drawing, so their texts and
 * span styles are compared directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/key_bindings.hpp"
#include "term/text_width.hpp"
#include "ui/update.hpp"
#include "unit/ui/view_grid.hpp"

namespace velto::ui {
namespace {

using namespace test;
using term::Buffer;
using term::Rect;

// A row of a box: the content padded to `inner` columns between side borders.
std::string boxed(const std::string& content, std::size_t inner)
{
    // Padding is by display width, not bytes, so rows with box-drawing or other multi-byte content
    // still line up. The content must be no wider than inner, because the size_t subtraction would
    // otherwise wrap.
    return "│" + content + std::string(inner - term::display_width(content), ' ') + "│";
}

// Joins the text of every span and drops the styles, so a whole line can be compared as one
// string.
std::string line_text(const term::Line& line)
{
    std::string out;
    for (const term::Span& s : line.spans) out += s.text();
    return out;
}

// The expectations show the rule: the box is capped at the area less two cells on each side, then
// centred. At 160×45 a 46×27 box sits at ((160 − 46) / 2, (45 − 27) / 2) = (57, 9). At 80×24 the
// 27-high box shrinks to 24 − 4 = 20 at y = 2. At 40 wide a 46-wide box becomes 36 at x = 2. An
// empty area gives an empty box at its origin.
TEST(OverlayRect, CentredAndShrunkWithTheTerminal)
{
    struct Case {
        std::uint16_t w, h, max_w, max_h;
        Rect rect;
    };
    const Case cases[] = {
        {160, 45, 46, 27, {57, 9, 46, 27}},  // help
        {160, 45, 46, 16, {57, 14, 46, 16}}, // about
        {160, 45, 60, 18, {50, 13, 60, 18}}, // update
        {80, 24, 46, 27, {17, 2, 46, 20}},   {80, 24, 46, 16, {17, 4, 46, 16}}, {80, 24, 60, 18, {10, 3, 60, 18}},
        {120, 40, 46, 27, {37, 6, 46, 27}},  {40, 24, 46, 27, {2, 2, 36, 20}},  {5, 5, 46, 27, {2, 2, 1, 1}},
        {4, 4, 46, 27, {2, 2, 0, 0}},        {0, 0, 46, 27, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay_rect({0, 0, c.w, c.h}, c.max_w, c.max_h), c.rect) << c.w << "x" << c.h << " " << c.max_w;
}

// Keys are right-aligned in a fixed field, counted in characters, so their last characters share
// one column. "q" gets eight spaces, the three-character "→/←" six, and "c/g/m/n" two, each
// followed by two spaces before the text.
TEST(HelpOverlay, RowsAlignKeysByCharacters)
{
    EXPECT_EQ(line_text(help_row("q", "Quit")), "        q  Quit");
    EXPECT_EQ(line_text(help_row("→/←", "Expand/collapse group")), "      →/←  Expand/collapse group");
    EXPECT_EQ(line_text(help_row("c/g/m/n", "CPU / GPU / MEM / NET")), "  c/g/m/n  CPU / GPU / MEM / NET");
    const std::vector<term::Line> lines = help_lines(false);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(line_text(lines[23]), "        T  Telemetry: OFF");
    EXPECT_EQ(lines[23].spans[2].style, (term::Style{.fg = palette::DIM, .bold = true}));
    EXPECT_EQ(help_lines(true)[23].spans[2].style, (term::Style{.fg = palette::GOOD, .bold = true}));
    EXPECT_EQ(line_text(lines[25]), "      press any key to close");
}

// At the smallest supported size the key rows stand in two columns, so every
// key, the telemetry choice and the closing hint show.
TEST(HelpOverlay, At80x24EveryKeyShowsInTwoColumns)
{
    Buffer b(80, 24);
    // Filling every cell with x first means any cell the overlay leaves alone still reads x.
    // Columns 1 and 78 therefore prove the box draws nowhere else on those rows.
    for (std::uint16_t y = 0; y < 24; ++y) b.set_string(0, y, std::string(80, 'x'), {});
    draw_help_overlay(b, b.area(), true);
    // 76 x 18 at (2, 3): eleven rows of two keys.
    EXPECT_EQ(text_at(b, 1, 3, 78), "x┌ Velto — help " + repeat("─", 60) + "┐x");
    EXPECT_EQ(text_at(b, 2, 4, 76), boxed("", 74));
    EXPECT_EQ(text_at(b, 2, 5, 76), boxed("        q  Quit                            d  Disk I/O chart", 74));
    EXPECT_EQ(text_at(b, 2, 15, 76), boxed("  c/g/m/n  CPU / GPU / MEM / NET", 74));
    EXPECT_EQ(text_at(b, 2, 17, 76), boxed("        T  Telemetry: ON", 74));
    EXPECT_EQ(text_at(b, 2, 19, 76), boxed("      press any key to close", 74));
    EXPECT_EQ(text_at(b, 2, 20, 76), "└" + repeat("─", 74) + "┘");
    // The whole screen is gathered, and each row is searched without its first two padding
    // characters. That finds every key in model::help_rows whichever column it landed in.
    std::string screen;
    for (std::uint16_t y = 0; y < 24; ++y) screen += text_at(b, 0, y, 80) + "\n";
    for (const model::HelpRow& row : model::help_rows())
        EXPECT_NE(screen.find(line_text(help_row(row.keys, row.text)).substr(2)), std::string::npos) << row.keys;
    EXPECT_EQ(fg_rows(b, {40, 5, 12, 1}), Rows{"AAAAAAAAATTT"});

    // help_shows_telemetry follows the drawn layout. 80×24 and larger keep the telemetry row, as
    // does 40×30, while 79×24 and 40×24 lose it.
    const struct {
        std::uint16_t w, h;
        bool shown;
    } sizes[] = {{80, 24, true}, {120, 40, true}, {120, 30, true}, {40, 30, true}, {79, 24, false}, {40, 24, false}};
    for (const auto& size : sizes)
        EXPECT_EQ(help_shows_telemetry({0, 0, size.w, size.h}), size.shown) << size.w << "x" << size.h;
}

// At 40 columns the box is 36 wide with 34 inside, and each key row stands alone. A row too long
// for it is cut at the border rather than wrapped onto the next row.
TEST(HelpOverlay, NarrowTerminalCutsRowsWithoutWrapping)
{
    Buffer b(40, 30);
    draw_help_overlay(b, b.area(), false);
    // 36 wide: the "/" row (35 characters) loses its last character.
    EXPECT_EQ(text_at(b, 2, 9, 36), "│        /  Search processes by nam│");
    EXPECT_EQ(text_at(b, 2, 10, 36), boxed("    del/x  Kill selected process", 34));
}

TEST(AboutOverlay, CentredLines)
{
    Buffer b(160, 45);
    draw_about_overlay(b, b.area());
    // 46 x 16 at (57, 14); inner 44 columns.
    EXPECT_EQ(text_at(b, 57, 14, 46), "┌ about " + repeat("─", 37) + "┐");
    EXPECT_EQ(text_at(b, 58, 16, 44), "                Velto v1.5.1                ");
    // Leftover space after centring goes to the right. The 39-character tagline in 44 columns gets
    // two spaces before it and three after.
    EXPECT_EQ(text_at(b, 58, 18, 44), "  Terminal / GUI, AI-aware system monitor   ");
    EXPECT_EQ(text_at(b, 58, 22, 44), "           press any key to close           ");
    // From x = 74 all twelve title cells are bold, but the foreground changes after six, so "Velto
    // " and the version carry different colours.
    EXPECT_EQ(fg_rows(b, {74, 16, 12, 1}), Rows{"AAAAAATTTTTT"});
    EXPECT_EQ(bold_rows(b, {74, 16, 12, 1}), Rows{"BBBBBBBBBBBB"});
    EXPECT_EQ(fg_rows(b, {60, 18, 3, 1}), Rows{"MMM"});
    EXPECT_EQ(fg_rows(b, {69, 22, 3, 1}), Rows{"DDD"});
}

// The notes keep their line breaks, whichever the release wrote ("\r\n"
// included), and are not cut to a count of lines.
TEST(UpdateOverlayLines, NewerShowsTheNotesLineByLine)
{
    const UpdateInfo info{"1.5.1", "1.6.0", true, "https://example.invalid/r/1.6.0", "Faster\r\n\nCharts\nFourth"};
    // When newer is true, the result is a blank, the heading, a blank, the current/latest line, a
    // blank, the link, a blank, and then one line per note line. These four note lines make eleven
    // lines in all.
    const std::vector<term::Line> newer = draw_update_overlay(info, true);
    std::vector<std::string> texts;
    for (const term::Line& l : newer) texts.push_back(line_text(l));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"", "Velto v1.6.0 is available", "", "current v1.5.1    latest v1.6.0", "",
                                        "https://example.invalid/r/1.6.0", "", "Faster", "", "Charts", "Fourth"}));
    EXPECT_EQ(newer[1].spans[0].style, (term::Style{.fg = palette::GOOD, .bold = true}));
    EXPECT_EQ(newer[3].spans[0].style.fg, palette::DIM);
    EXPECT_EQ(newer[3].spans[1].style.fg, palette::TEXT);
    EXPECT_EQ(newer[5].spans[0].style, (term::Style{.fg = palette::ACCENT}));
    EXPECT_EQ(newer[7].spans[0].style.fg, palette::MUTED);

    const std::vector<term::Line> current = draw_update_overlay(info, false);
    ASSERT_EQ(current.size(), 6u); // no notes when not newer
    EXPECT_EQ(line_text(current[1]), "You're on the latest release (v1.5.1)");
    EXPECT_EQ(current[1].spans[0].style, (term::Style{.fg = palette::ACCENT, .bold = true}));

    // A lone "\r" also ends a line, while "\r\n" counts as a single break. "one\rtwo\r\n\r\nthree"
    // splits into one, two, an empty line and three.
    const std::vector<term::Line> mac = draw_update_overlay({"1", "2", true, "", "one\rtwo\r\n\r\nthree"}, true);
    ASSERT_EQ(mac.size(), 11u);
    EXPECT_EQ(line_text(mac[7]), "one");
    EXPECT_EQ(line_text(mac[8]), "two");
    EXPECT_EQ(line_text(mac[9]), "");
    EXPECT_EQ(line_text(mac[10]), "three");
}

} // namespace
} // namespace velto::ui
