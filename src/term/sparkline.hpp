#pragma once
// A bar per value in eighths of a cell (▁▂▃▄▅▆▇█), one column per value
// from the left edge, filled from the bottom row up.
#include <cstdint>
#include <optional>
#include <span>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/style.hpp"

namespace velto::term {

struct Sparkline {
    // Drawn from the first value; only as many as there are columns.
    std::span<const std::uint64_t> data{};
    // The top of the scale; the largest value when unset. A value at the top
    // fills its column; a top of 0 draws every column empty.
    std::optional<std::uint64_t> max{};
    Style style{}; // for every cell of every drawn column

    void render(Rect area, Buffer& buffer) const;
};

} // namespace velto::term
