#include "platform/text_console.hpp"

namespace velto::platform {
namespace {

constexpr char16_t kEsc = 0x1b;
constexpr char16_t kBel = 0x07;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::size_t text_console_atom(std::u16string_view text, std::size_t at)
{
    const std::size_t size = text.size();
    if (at >= size) return 0;
    const char16_t unit = text[at];
    if (unit == kEsc && at + 1 < size) {
        std::size_t end = at + 2;
        if (text[at + 1] == u'[') {
            // Parameters and intermediates up to the final byte.
            while (end < size && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
            return (end < size ? end + 1 : size) - at;
        }
        if (text[at + 1] == u']') {
            // An operating-system command: up to BEL or ESC backslash.
            while (end < size && text[end] != kBel && !(text[end] == kEsc && end + 1 < size && text[end + 1] == u'\\'))
                ++end;
            if (end < size) end += text[end] == kBel ? std::size_t{1} : std::size_t{2};
            return end - at;
        }
        return 2;
    }
    if (is_high_surrogate(unit) && at + 1 < size && is_low_surrogate(text[at + 1])) return 2;
    return 1;
}

std::vector<TextConsolePiece> text_console_pieces(std::u16string_view text, std::size_t column, std::size_t width)
{
    std::vector<TextConsolePiece> pieces;
    const std::size_t save = kTextConsoleSave.size();
    const std::size_t restore = kTextConsoleRestore.size();
    // The console starts a new line when a unit lands past its last column:
    // a piece ends one cell short of it.
    auto room = [&](std::size_t used, bool restart) {
        const std::size_t taken = used + save + (restart ? restore : 0) + 1;
        return taken < width ? width - taken : 0;
    };

    TextConsolePiece piece{.offset = 0, .length = 0, .restart = false};
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t atom = text_console_atom(text, at);
        if (piece.length > 0 && piece.length + atom > room(column, piece.restart)) {
            pieces.push_back(piece);
            column = 0;
            piece = {.offset = at, .length = 0, .restart = true};
        } else if (piece.length == 0 && atom > room(column, piece.restart) && column > 0) {
            // Nothing of this piece fits after what the row holds: start the row again.
            column = 0;
            piece.restart = true;
        }
        piece.length += atom;
        at += atom;
    }
    if (piece.length > 0) pieces.push_back(piece);
    return pieces;
}

} // namespace velto::platform
