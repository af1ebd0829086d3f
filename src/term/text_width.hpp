#pragma once
// Display width of text on a terminal, and cutting text to a budget.
//
// A display character is a base character with the combining marks that
// follow it. It takes 2 columns when the base is East Asian wide or
// fullwidth, else 1. Control characters (C0, DEL, C1) take no column and are
// never shown; ill-formed UTF-8 reads as U+FFFD; marks with no base before
// them in the same text are dropped.
//
// What reaches a cell is only what every common terminal draws at the width
// counted here, so the screen shows what the frame holds whatever a name
// contains. Terminals do not agree on how the pieces of joined sequences take
// cells, so those pieces are never shown: the joiners (U+200C, U+200D),
// variation selectors, emoji skin-tone modifiers and tag characters. Each
// emoji of a joined sequence then stands on its own. Characters that terminals
// do not agree to print as one cell show as U+FFFD, one column: line and
// paragraph separators, format characters such as the bidirectional controls
// (where a terminal prints nothing or reorders the line, every column after
// it would no longer be where the frame put it), unassigned code points,
// regional indicators (which some terminals pair into one flag and some do
// not), and characters newer than the width tables terminals still in common
// use know (those print them at no width or at one they guess).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velto::term {

// What is never shown, and what is shown as U+FFFD instead of itself.
inline constexpr int kNeverShown = -1;
inline constexpr int kStandIn = -2;

// The newest Unicode version whose characters reach the terminal as they
// are, as 0xMMmm: width tables of 2019 and later know every one of them.
inline constexpr std::uint16_t kTerminalUnicodeVersion = 0x0C01; // 12.1

// Columns of one code point: 2, 1, 0 (a mark), kNeverShown or kStandIn.
int char_width(char32_t cp);

struct Grapheme {
    std::string_view text; // the bytes to show; never holds a control character
    int width = 1;         // 1 or 2
};

// Reads the display character at or after byte `at`, skipping what is never
// shown, and moves `at` past it. False at the end of the text.
bool next_grapheme(std::string_view text, std::size_t& at, Grapheme& out);

// Columns the text takes when drawn.
std::size_t display_width(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, ending
// at a display-character boundary (a wide character that would stick out is
// left out whole).
std::string_view cut_to_width(std::string_view text, std::size_t columns);

// The longest start of `text` of at most `bytes` bytes that ends at a code
// point boundary.
std::string_view cut_to_bytes(std::string_view text, std::size_t bytes);

} // namespace velto::term
