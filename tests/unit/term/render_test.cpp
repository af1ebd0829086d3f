/*
 * Checks render_diff, which appends to a string the terminal bytes that turn the screen showing
 * one Buffer into another. Each case draws onto a fresh 4 by 2 buffer and compares it with a blank
 * one, so only drawn cells differ. The expected bytes show cursor moves (absolute, forward or to a
 * column) and SGR colour changes that name only what differs from the previous cell.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/render.hpp"

namespace velto::term {
namespace {

constexpr Color kPureRed = Color::rgb(255, 0, 0);
constexpr Color kPlainBg = Color::rgb(1, 2, 3);

// Starts from an empty string, so the result is exactly one frame's bytes.
std::string diff(const Buffer& before, const Buffer& after)
{
    std::string out;
    render_diff(before, after, out);
    return out;
}

TEST(RenderDiff, WritesOnlyChangedCellsWithSgrOnChange)
{
    const Buffer blank(4, 2);
    struct Case {
        const char* what;
        void (*draw)(Buffer&);
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing changed", [](Buffer&) {}, ""},
        {"one cell, default colours", [](Buffer& b) { b.set_string(2, 1, "X", {}); }, "\x1b[2;3H\x1b[0mX"},
        {"a run needs one move and one colour", [](Buffer& b) { b.set_string(0, 0, "ab", Style{.fg = kPureRed}); },
         "\x1b[1;1H\x1b[0;38;2;255;0;0mab"},
        {"a gap moves forward on the same row",
         [](Buffer& b) {
             // After A the cursor stands at column 1, so reaching column 3 on the same row takes a
             // forward move of 2.
             b.set_string(0, 0, "A", {});
             b.set_string(3, 0, "B", {});
         },
         "\x1b[1;1H\x1b[0mA\x1b[2CB"},
        {"the next row needs a full move",
         [](Buffer& b) {
             b.set_string(3, 0, "A", {});
             b.set_string(0, 1, "B", {});
         },
         "\x1b[1;4H\x1b[0mA\x1b[2;1HB"},
        {"only the parts of the style that change",
         [](Buffer& b) {
             // A resets and sets bold and red; B turns bold off with 22 and adds the background
             // while red stays; C drops only the foreground with 39; D uses named colours, 7 as 37
             // and 9 as 101.
             b.set_string(0, 0, "A", Style{.fg = kPureRed, .bold = true});
             b.set_string(1, 0, "B", Style{.fg = kPureRed, .bg = kPlainBg});
             b.set_string(2, 0, "C", Style{.bg = kPlainBg});
             b.set_string(3, 0, "D", Style{.fg = Color::named(7), .bg = Color::named(9)});
         },
         "\x1b[1;1H\x1b[0;1;38;2;255;0;0mA\x1b[22;48;2;1;2;3mB\x1b[39mC\x1b[37;101mD"},
        {"a wide character covers its continuation", [](Buffer& b) { b.set_string(1, 0, "名", {}); },
         "\x1b[1;2H\x1b[0m名"},
        {"after a cell that is not plain ASCII, the next is placed by its column",
         [](Buffer& b) { b.set_string(0, 0, "é─x", {}); }, "\x1b[1;1H\x1b[0mé\x1b[2G─\x1b[3Gx"},
        {"a gap after one moves to its column too",
         [](Buffer& b) {
             b.set_string(0, 1, "名", {});
             b.set_string(3, 1, "y", {});
         },
         "\x1b[2;1H\x1b[0m名\x1b[4Gy"},
        {"half of a wide character overwritten: the other half shows blank",
         [](Buffer& b) {
             // Overwriting the continuation leaves the wide character's first cell printed as a
             // space in red, followed by x.
             b.set_string(0, 0, "名", Style{.fg = kPureRed});
             b.cell_mut(1, 0)->set_symbol("x");
         },
         "\x1b[1;1H\x1b[0;38;2;255;0;0m x"},
    };
    for (const auto& c : cases) {
        Buffer after(4, 2);
        c.draw(after);
        EXPECT_EQ(diff(blank, after), c.bytes) << c.what;
    }
}

TEST(RenderDiff, ReplacingWideAndNarrowCharacters)
{
    Buffer wide(4, 1), narrow(4, 1);
    wide.set_string(0, 0, "名前", {});
    narrow.set_string(0, 0, "abcd", {});
    EXPECT_EQ(diff(wide, narrow), "\x1b[1;1H\x1b[0mabcd");
    // The second wide character is placed by an absolute column move to 3 after the first.
    EXPECT_EQ(diff(narrow, wide), "\x1b[1;1H\x1b[0m名\x1b[3G前");
    Buffer one(4, 1);
    one.set_string(0, 0, "名cd", {});
    // Only the first two columns differ, since cd is the same in both buffers, so only 名 is
    // written.
    EXPECT_EQ(diff(narrow, one), "\x1b[1;1H\x1b[0m名");
    EXPECT_EQ(diff(one, narrow), "\x1b[1;1H\x1b[0mab");
}

TEST(RenderDiff, ColourStateStartsUnknownEachFrame)
{
    Buffer before(3, 1), after(3, 1);
    // Only the last cell differs, yet its colour is set from a full reset.
    before.set_string(0, 0, "abc", Style{.fg = kPureRed});
    after.set_string(0, 0, "abz", Style{.fg = kPureRed});
    // The previous frame ended in red, but a frame never relies on that.
    EXPECT_EQ(diff(before, after), "\x1b[1;3H\x1b[0;38;2;255;0;0mz");
}

} // namespace
} // namespace velto::term
