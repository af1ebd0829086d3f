/*
 * Checks how UTF-16 console text is cut. text_console_atom gives the length of the indivisible
 * unit at an offset: one code unit, a whole escape sequence or command, or a surrogate pair.
 * text_console_pieces splits text into pieces that each fit what is left of a console row, and
 * marks with restart the pieces that begin on a new row. The last test builds a full frame and
 * checks the pieces against atom boundaries, and against the row width including the save and
 * restore strings' sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_console.hpp"

namespace velto::platform {

// Lets gtest print pieces readably when a comparison fails; it sits in the type's namespace so
// argument-dependent lookup finds it.
void PrintTo(const TextConsolePiece& p, std::ostream* os)
{
    *os << "{" << p.offset << ", " << p.length << (p.restart ? ", restart}" : "}");
}

namespace {

TEST(TextConsole, AtomsKeepSequencesAndPairsWhole)
{
    struct Case {
        std::string name;
        std::u16string text;
        std::size_t at;
        std::size_t atom;
    };
    // at is an offset into text, and atom is the length expected from there: 0 past the end, and 1
    // for a lone high surrogate or a trailing ESC. "\x1b[38;2;1;2;3m" is ESC, '[', ten parameter
    // characters and 'm', so 13.
    const Case cases[] = {
        {"plain unit", u"ab", 0, 1},
        {"control sequence", u"x\x1b[38;2;1;2;3mz", 1, 13},
        {"private mode", u"\x1b[?1049h", 0, 8},
        {"control sequence cut off at the end", u"\x1b[12;", 0, 5},
        {"two-character escape",
         u"\x1b"
         u"7x",
         0, 2},
        {"command ended by BEL", u"\x1b]0;title\x07z", 0, 10},
        {"command ended by ESC backslash", u"\x1b]0;t\x1b\\z", 0, 7},
        {"ESC as the last unit", u"a\x1b", 1, 1},
        {"surrogate pair", u"\U0001F600", 0, 2},
        {"lone high surrogate", u"\xD83Dz", 0, 1},
        {"past the end", u"ab", 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(text_console_atom(c.text, c.at), c.atom) << c.name;
}

// Rows of 12 units leave 9 for a piece at the start of a row (its save
// suffix and the last cell taken), 7 after a restart (the restore prefix).
TEST(TextConsole, PiecesFitTheRestOfTheRow)
{
    struct Case {
        std::string name;
        std::u16string text;
        std::size_t column;
        std::vector<TextConsolePiece> pieces;
    };
    // At column 8 only one unit still fits before a restart. At column 9 nothing fits, so the
    // whole text becomes a restart piece. An atom is never split, even a 19-unit sequence longer
    // than the 7 units a restarted piece allows.
    const Case cases[] = {
        {"nothing", u"", 3, {}},
        {"fits as it is", u"abc", 0, {{0, 3, false}}},
        {"longer than a row", u"abcdefghijklmnop", 0, {{0, 9, false}, {9, 7, true}}},
        {"two rows and more", u"abcdefghijklmnopqr", 0, {{0, 9, false}, {9, 7, true}, {16, 2, true}}},
        {"the row is nearly full", u"ab", 8, {{0, 1, false}, {1, 1, true}}},
        {"the row is full", u"ab", 9, {{0, 2, true}}},
        {"a sequence goes to the next row whole", u"wxyz\x1b[1;2H", 0, {{0, 4, false}, {4, 6, true}}},
        {"a pair goes to the next row whole", u"abcdefgh\U0001F600", 0, {{0, 8, false}, {8, 2, true}}},
        {"a sequence longer than a row goes alone",
         u"a\x1b[38;2;100;100;100mb",
         0,
         {{0, 1, false}, {1, 19, true}, {20, 1, true}}},
    };
    for (const Case& c : cases) EXPECT_EQ(text_console_pieces(c.text, c.column, 12), c.pieces) << c.name;
}

// A frame the size the terminal program writes: the pieces give back the
// text in order, each fits what is left of the console's row with its
// prefix and suffix, and none ends inside a sequence or a pair.
TEST(TextConsole, AFrameGoesOutWholeAndInOrder)
{
    // Mixes every kind of atom: a colour sequence every 7 cells, a surrogate pair every 11th cell,
    // and a cursor move per row whose row number is only the last digit of y.
    std::u16string frame = u"\x1b[0m\x1b[2J";
    for (int y = 1; y <= 45; ++y) {
        frame += u"\x1b[" + std::u16string(1, static_cast<char16_t>(u'0' + y % 10)) + u";1H";
        for (int x = 0; x < 160; ++x) {
            if (x % 7 == 0) frame += u"\x1b[38;2;10;200;30m";
            frame += x % 11 == 0 ? u"\U0001F600" : u"\u2502";
        }
    }
    constexpr std::size_t kWidth = 160;
    // Starting 10 cells from the end of the row forces a restart almost at once.
    const std::size_t start_column = 150;
    const auto pieces = text_console_pieces(frame, start_column, kWidth);
    ASSERT_FALSE(pieces.empty());

    // Marks every offset where an atom starts, plus the end, by stepping with text_console_atom. A
    // piece ending on an unmarked offset would split an atom.
    std::vector<bool> boundary(frame.size() + 1, false);
    for (std::size_t at = 0; at < frame.size(); at += text_console_atom(frame, at)) boundary[at] = true;
    boundary[frame.size()] = true;

    std::size_t next = 0;
    std::size_t column = start_column;
    for (const TextConsolePiece& p : pieces) {
        EXPECT_EQ(p.offset, next);
        EXPECT_TRUE(boundary[p.offset + p.length]) << "piece at " << p.offset << " ends inside an atom";
        if (p.restart) column = 0;
        // Width taken so far: the column, the restore prefix if the piece restarted, the piece
        // itself and the save suffix. It must stay below the width, because the last cell is never
        // written.
        const std::size_t used =
            column + (p.restart ? kTextConsoleRestore.size() : 0) + p.length + kTextConsoleSave.size();
        EXPECT_LT(used, kWidth) << "piece at " << p.offset << " runs into the console's next row";
        column = used;
        next = p.offset + p.length;
    }
    // The pieces together cover the whole frame with no gap.
    EXPECT_EQ(next, frame.size());
}

} // namespace
} // namespace velto::platform
