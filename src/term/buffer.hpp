#pragma once
// The screen as a grid of cells that views draw into.
//
// Every text write clips to the buffer (and to the width it is given), cuts
// at display-character boundaries and drops control characters, so no cell
// ever holds a byte that a terminal would read as a command.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "term/rect.hpp"
#include "term/style.hpp"
#include "term/text.hpp"

namespace velto::term {

// One screen cell: a display character (a base character with its combining
// marks) and its colours. A wide character takes its cell and the one to its
// right, which becomes its continuation (empty symbol, width 0).
class alignas(8) Cell {
public:
    // Bytes a symbol may hold in place; combining marks past it are dropped.
    static constexpr std::size_t kSymbolCapacity = 14;

    Color fg;
    Color bg;
    bool bold = false;

    Cell() = default;

    std::string_view symbol() const { return {bytes_, symbol_size()}; }
    // Columns the symbol takes: 1, 2, or 0 for a wide character's continuation.
    int width() const { return extent_ >> 4; }

    // The first display character of `text`, or a blank when it has none.
    // A wide character written here shows as a blank unless the cell to its
    // right is its continuation: write text through Buffer::set_string.
    Cell& set_symbol(std::string_view text);
    Cell& set_fg(Color c)
    {
        fg = c;
        return *this;
    }
    Cell& set_bg(Color c)
    {
        bg = c;
        return *this;
    }
    Cell& set_bold(bool b)
    {
        bold = b;
        return *this;
    }
    // Applies the style's set parts.
    Cell& set_style(const Style& style)
    {
        if (style.fg) fg = *style.fg;
        if (style.bg) bg = *style.bg;
        if (style.bold) bold = *style.bold;
        return *this;
    }
    // A blank in the terminal's default colours.
    void reset() { *this = Cell(); }

    bool operator==(const Cell& o) const
    {
        if (extent_ != o.extent_ || fg != o.fg || bg != o.bg || bold != o.bold) return false;
        return extent_ == kOneByteOneColumn ? bytes_[0] == o.bytes_[0]
                                            : std::memcmp(bytes_, o.bytes_, symbol_size()) == 0;
    }

private:
    friend class Buffer;
    void assign(std::string_view bytes, int width);
    void make_continuation() { extent_ = 0; }
    void set_one_byte(char byte)
    {
        bytes_[0] = byte;
        extent_ = kOneByteOneColumn;
    }
    std::size_t symbol_size() const { return extent_ & 0x0F; }

    // The symbol's bytes (low four bits) and columns (high four) in one byte,
    // so that a cell takes 24 bytes rather than 32: a 160x45 screen is held
    // twice, the frame drawn and the one on the terminal.
    static constexpr std::uint8_t kOneByteOneColumn = 0x11;
    static_assert(kSymbolCapacity <= 0x0F);

    char bytes_[kSymbolCapacity] = {' '};
    std::uint8_t extent_ = kOneByteOneColumn;
};
static_assert(sizeof(Cell) == 24);

class Buffer {
public:
    Buffer() = default;
    Buffer(std::uint16_t width, std::uint16_t height);

    std::uint16_t width() const { return width_; }
    std::uint16_t height() const { return height_; }
    Rect area() const { return {0, 0, width_, height_}; }

    // nullptr outside the buffer.
    const Cell* cell(std::uint32_t x, std::uint32_t y) const
    {
        return x < width_ && y < height_ ? &cells_[std::size_t{y} * width_ + x] : nullptr;
    }
    Cell* cell_mut(std::uint32_t x, std::uint32_t y)
    {
        return x < width_ && y < height_ ? &cells_[std::size_t{y} * width_ + x] : nullptr;
    }
    // Row-major, width() * height() cells.
    const std::vector<Cell>& cells() const { return cells_; }

    // New size, every cell blank.
    void resize(std::uint16_t width, std::uint16_t height);
    // Every cell blank in the default colours.
    void reset();
    // Clears an area: its cells become blanks in the default colours.
    void reset_area(Rect area);
    // Applies the style's set parts to every cell of the area.
    void set_style(Rect area, const Style& style);

    // Writes text from (x, y) rightwards, at most `max_width` columns and
    // never past the buffer's right edge. Returns the column after the last
    // character written (x when nothing was).
    std::uint16_t set_stringn(std::uint32_t x, std::uint32_t y, std::string_view text, std::size_t max_width,
                              const Style& style);
    std::uint16_t set_string(std::uint32_t x, std::uint32_t y, std::string_view text, const Style& style)
    {
        return set_stringn(x, y, text, SIZE_MAX, style);
    }
    std::uint16_t set_span(std::uint32_t x, std::uint32_t y, const Span& span, std::size_t max_width)
    {
        return set_stringn(x, y, span.text(), max_width, span.style);
    }
    // The line's spans one after the other, each in `base`, then the line's
    // style, then its own (alignment is the caller's business).
    std::uint16_t set_line(std::uint32_t x, std::uint32_t y, const Line& line, std::size_t max_width,
                           const Style& base = {});

private:
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    std::vector<Cell> cells_;
};

} // namespace velto::term
