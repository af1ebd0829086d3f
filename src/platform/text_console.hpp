#pragma once
// Writing escape sequences through a console that keeps them as text.
//
// Wine's console does not act on escape sequences: it stores every UTF-16
// unit written, escape sequences included, in a cell of its own buffer and
// passes the cells on to the terminal it runs in. The terminal acts on the
// sequences, but the console's idea of its cursor drifts from the
// terminal's: when its row fills up it starts a new line of its own, and
// before any cell that is not where it last wrote it sends a cursor move of
// its own (a carriage return when the cell is at the start of the row). A
// row that ends in blanks it clears with "erase to the end of the line".
//
// So a write goes out in pieces that each fit in the rest of the console's
// row, end with DECSC (save the terminal's cursor and pen: never a blank
// last cell) and, after the console's cursor was put back to the start of
// its row, begin with DECRC, which undoes the carriage return the console
// sends ahead of the piece. Escape sequences and surrogate pairs are never
// split between pieces.
#include <cstddef>
#include <string_view>
#include <vector>

namespace velto::platform {

// ESC 7 and ESC 8.
inline constexpr std::u16string_view kTextConsoleSave = u"\x1b\x37";
inline constexpr std::u16string_view kTextConsoleRestore = u"\x1b\x38";

// A run of the text, written as one piece.
struct TextConsolePiece {
    std::size_t offset = 0;
    std::size_t length = 0;
    // The console's cursor goes back to the start of its row first, and the
    // piece begins with kTextConsoleRestore.
    bool restart = false;

    bool operator==(const TextConsolePiece&) const = default;
};

// The units from `at` that belong together: a whole escape sequence, a
// surrogate pair, or one unit.
std::size_t text_console_atom(std::u16string_view text, std::size_t at);

// Splits `text` for a console whose rows are `width` units, with its cursor
// `column` units into the current row. Every piece, with its restore prefix
// and save suffix, fits in what is left of the row; an atom too long for a
// whole row goes out alone, as it is.
std::vector<TextConsolePiece> text_console_pieces(std::u16string_view text, std::size_t column, std::size_t width);

} // namespace velto::platform
