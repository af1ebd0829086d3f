#pragma once
// Lines of styled text in an area: aligned left, centred or right, cut at
// the right edge, or wrapped at word boundaries.
#include <optional>
#include <vector>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/text.hpp"

namespace velto::term {

struct Paragraph {
    std::vector<Line> lines{};
    Style style{};                         // laid over the whole area (inside the block) first
    Alignment alignment = Alignment::Left; // for lines that set none
    // Breaks lines at blanks to fit the width; a word longer than the width
    // is broken at a character boundary.
    bool wrap = false;
    // With wrap: the blanks at the start of a continued row are dropped.
    bool trim = true;
    std::optional<Block> block{};

    void render(Rect area, Buffer& buffer) const;
};

} // namespace velto::term
