/*
 * Draws a bordered, styled box into a Buffer and works out the space left inside it. content_area
 * ties the two together for widgets: it draws the block first, then narrows the area to the
 * block's inside and styles that.
 */
#include "term/block.hpp"

namespace velto::term {

// Each set border takes one column or row. A 10x5 area at (0,0) with all borders gives 8x3 at
// (1,1). A 2-wide area with left and right borders gets width 0, and its x is then not moved.
Rect Block::inner(Rect area) const
{
    const std::uint32_t left = (borders & BorderLeft) ? 1 : 0;
    const std::uint32_t right = (borders & BorderRight) ? 1 : 0;
    const std::uint32_t top = (borders & BorderTop) ? 1 : 0;
    const std::uint32_t bottom = (borders & BorderBottom) ? 1 : 0;
    const std::uint32_t width = area.width > left + right ? area.width - left - right : 0;
    const std::uint32_t height = area.height > top + bottom ? area.height - top - bottom : 0;
    return {static_cast<std::uint16_t>(area.x + (width ? left : 0)),
            static_cast<std::uint16_t>(area.y + (height ? top : 0)), static_cast<std::uint16_t>(width),
            static_cast<std::uint16_t>(height)};
}

void Block::render(Rect area, Buffer& buffer) const
{
    // Clipping first keeps right() - 1 and bottom() - 1 inside the buffer. The empty check keeps
    // them from wrapping below zero.
    area = area.intersection(buffer.area());
    if (area.empty()) return;
    buffer.set_style(area, style);
    const std::uint32_t left = area.x, right = area.right() - 1;
    const std::uint32_t top = area.y, bottom = area.bottom() - 1;
    auto put = [&](std::uint32_t x, std::uint32_t y, std::string_view symbol) {
        if (Cell* c = buffer.cell_mut(x, y)) c->set_symbol(symbol).set_style(border_style);
    };
    if (borders & BorderTop)
        for (std::uint32_t x = left; x <= right; ++x) put(x, top, "─");
    if (borders & BorderBottom)
        for (std::uint32_t x = left; x <= right; ++x) put(x, bottom, "─");
    if (borders & BorderLeft)
        for (std::uint32_t y = top; y <= bottom; ++y) put(left, y, "│");
    if (borders & BorderRight)
        for (std::uint32_t y = top; y <= bottom; ++y) put(right, y, "│");
    // Corners come after the edges, so they overwrite the straight pieces already drawn there.
    if ((borders & BorderTop) && (borders & BorderLeft)) put(left, top, "┌");
    if ((borders & BorderTop) && (borders & BorderRight)) put(right, top, "┐");
    if ((borders & BorderBottom) && (borders & BorderLeft)) put(left, bottom, "└");
    if ((borders & BorderBottom) && (borders & BorderRight)) put(right, bottom, "┘");

    if (title.spans.empty()) return;
    // The title starts after the left border and stops before the right one. With all borders on a
    // 10-wide area at x 0, it gets columns 1 to 8, width 8. It goes on the top row even when there
    // is no top border.
    const std::uint32_t start = left + ((borders & BorderLeft) ? 1 : 0);
    const std::uint32_t end = right + 1 - ((borders & BorderRight) ? 1 : 0);
    if (end > start) buffer.set_line(start, top, title, end - start, title_style);
}

Rect content_area(Rect area, Buffer& buffer, const std::optional<Block>& block, const Style& style)
{
    area = area.intersection(buffer.area());
    if (block) {
        block->render(area, buffer);
        area = block->inner(area);
    }
    buffer.set_style(area, style);
    return area;
}

} // namespace velto::term
