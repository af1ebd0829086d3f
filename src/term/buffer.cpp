/*
 * Implements cell writes and the grid operations of the buffer. Text goes through set_stringn,
 * which splits it into display characters with next_grapheme and fills one cell per column. The
 * right half of a wide character is marked as a continuation. set_line and the inline helpers
 * build on set_stringn, while set_style and reset_area touch only the part of an area inside the
 * buffer.
 */
#include "term/buffer.hpp"

#include <algorithm>

#include "term/text_width.hpp"

namespace velto::term {
namespace {

// Filling from one constant keeps the copy a plain block move.
const Cell kBlank;

} // namespace

// The size goes in the low four bits and the width in the high four. A two-byte symbol one column
// wide gives 0x12.
void Cell::assign(std::string_view bytes, int width)
{
    // Longer than the inline room only with a pile of combining marks: keep
    // the base and the marks that fit.
    if (bytes.size() > kSymbolCapacity) bytes = cut_to_bytes(bytes, kSymbolCapacity);
    std::memcpy(bytes_, bytes.data(), bytes.size());
    extent_ = static_cast<std::uint8_t>(bytes.size() | static_cast<std::size_t>(width) << 4);
}

Cell& Cell::set_symbol(std::string_view text)
{
    // One printable ASCII byte is what the views write most.
    if (text.size() == 1 && text[0] >= 0x20 && text[0] < 0x7F) {
        set_one_byte(text[0]);
        return *this;
    }
    std::size_t at = 0;
    Grapheme g;
    if (next_grapheme(text, at, g))
        assign(g.text, g.width);
    else
        assign(" ", 1);
    return *this;
}

Buffer::Buffer(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height), cells_(std::size_t{width} * height)
{}

void Buffer::resize(std::uint16_t width, std::uint16_t height)
{
    width_ = width;
    height_ = height;
    // Old content is not kept: with a new width, the row-major index of every cell changes.
    cells_.assign(std::size_t{width} * height, kBlank);
}

void Buffer::reset() { std::fill(cells_.begin(), cells_.end(), kBlank); }

void Buffer::reset_area(Rect area)
{
    const Rect r = area.intersection(this->area());
    for (std::uint32_t y = r.y; y < r.bottom(); ++y) {
        Cell* row = &cells_[std::size_t{y} * width_];
        std::fill(row + r.x, row + r.right(), kBlank);
    }
}

void Buffer::set_style(Rect area, const Style& style)
{
    const Rect r = area.intersection(this->area());
    for (std::uint32_t y = r.y; y < r.bottom(); ++y) {
        Cell* row = &cells_[std::size_t{y} * width_];
        for (std::uint32_t x = r.x; x < r.right(); ++x) row[x].set_style(style);
    }
}

std::uint16_t Buffer::set_stringn(std::uint32_t x, std::uint32_t y, std::string_view text, std::size_t max_width,
                                  const Style& style)
{
    if (y >= height_ || x >= width_) return static_cast<std::uint16_t>(std::min<std::uint32_t>(x, UINT16_MAX));
    // Clamping max_width to the width first keeps x + max_width from overflowing when set_string
    // passes SIZE_MAX. For width 80, x 70 and max_width 20, the limit is 80.
    const std::size_t limit = std::min<std::size_t>(width_, x + std::min<std::size_t>(max_width, width_));
    Cell* row = &cells_[std::size_t{y} * width_];
    std::size_t pos = x;
    std::size_t at = 0;
    Grapheme g;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // A printable byte takes the fast path only when the byte after it is ASCII too. A
        // combining mark that follows it therefore goes through next_grapheme together with it.
        if (lead >= 0x20 && lead < 0x7F && (at + 1 == text.size() || static_cast<unsigned char>(text[at + 1]) < 0x80)) {
            if (pos + 1 > limit) break;
            Cell& c = row[pos++];
            c.set_one_byte(text[at++]);
            c.set_style(style);
            continue;
        }
        if (!next_grapheme(text, at, g)) break;
        const auto w = static_cast<std::size_t>(g.width);
        // A wide character that would need a column past the limit is not written at all, and
        // writing stops there. So a wide character never lacks its continuation.
        if (pos + w > limit) break;
        row[pos].assign(g.text, g.width);
        row[pos].set_style(style);
        if (w == 2) {
            row[pos + 1].make_continuation();
            row[pos + 1].set_style(style);
        }
        pos += w;
    }
    return static_cast<std::uint16_t>(pos);
}

std::uint16_t Buffer::set_line(std::uint32_t x, std::uint32_t y, const Line& line, std::size_t max_width,
                               const Style& base)
{
    if (x >= width_ || y >= height_) return static_cast<std::uint16_t>(std::min<std::uint32_t>(x, UINT16_MAX));
    const Style line_style = base.patch(line.style);
    std::size_t used = 0;
    std::uint32_t pos = x;
    for (const Span& span : line.spans) {
        // used counts the columns written so far across spans, and each span gets only what is
        // left of max_width. A span that writes nothing leaves pos and used unchanged.
        if (used >= max_width) break;
        const std::uint16_t end = set_stringn(pos, y, span.text(), max_width - used, line_style.patch(span.style));
        used += end - pos;
        pos = end;
    }
    return static_cast<std::uint16_t>(pos);
}

} // namespace velto::term
