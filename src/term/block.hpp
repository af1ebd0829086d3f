#pragma once
// A box around an area: borders in the plain line set, a title on the top
// row, and a style laid over the whole area (its background fills it).
#include <cstdint>
#include <optional>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/style.hpp"
#include "term/text.hpp"

namespace velto::term {

enum Borders : std::uint8_t {
    NoBorders = 0,
    BorderTop = 1,
    BorderRight = 2,
    BorderBottom = 4,
    BorderLeft = 8,
    AllBorders = BorderTop | BorderRight | BorderBottom | BorderLeft,
};

// Block{.borders = AllBorders, .border_style = {.fg = c}, .style = {.bg = bg}, .title = Line{...}}
struct Block {
    std::uint8_t borders = NoBorders;
    Style border_style{};
    Style style{};
    // On the top row from the left, after the corner: over the border when
    // there is one. Cut at the right border.
    Line title{};
    Style title_style{}; // under the title's own styles

    // The area less the rows and columns the borders take.
    Rect inner(Rect area) const;
    void render(Rect area, Buffer& buffer) const;
};

// Where a widget draws its content: the area within the buffer, with the
// block (when there is one) drawn around it and `style` laid over the inside.
Rect content_area(Rect area, Buffer& buffer, const std::optional<Block>& block, const Style& style);

} // namespace velto::term
