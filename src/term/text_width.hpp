#pragma once
// Display width of text on a terminal, and cutting text to a budget.
//
// A display character is a base character with the zero-width characters
// that follow it (combining marks, joiners, variation selectors). It takes
// 2 columns when the base is East Asian wide or fullwidth, else 1. Control
// characters (C0, DEL, C1) take no column and are never shown; ill-formed
// UTF-8 reads as U+FFFD; zero-width characters with no base before them in
// the same text are dropped.
//
// Characters that terminals do not agree to print as one cell (line and
// paragraph separators, format characters such as the bidirectional
// controls, unassigned code points) show as U+FFFD, one column: where a
// terminal prints nothing or reorders the line, every column after it would
// no longer be where the frame put it. The joiners (U+200C, U+200D) stay
// zero-width parts of the character before them.
#include <cstddef>
#include <string_view>

namespace velto::term {

// What is never shown, and what is shown as U+FFFD instead of itself.
inline constexpr int kControl = -1;
inline constexpr int kStandIn = -2;

// Columns of one code point: 2, 1, 0 (zero-width), kControl or kStandIn.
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
