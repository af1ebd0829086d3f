#pragma once
// The horizon view: a history as vertical bars whose half-rows take the
// shade of the third of the chart's height they lie in, darkest at the bottom.
#include <cstdint>
#include <optional>
#include <span>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/style.hpp"

namespace velto::ui {

struct Thresholds {
    double warn; // fractions of the scale
    double crit;
};

// Draws nothing in an area under 4 x 2 cells or for an empty series. A
// series in percent gets the labels 0 to 100 on the right edge; a rate none.
void draw_horizon_chart(term::Buffer& buffer, term::Rect area, std::span<const std::uint64_t> series, std::uint64_t max,
                        term::Color color, std::optional<Thresholds> lines, bool percent_axis = true);

// The dashed line of the area and horizon views: `color` at 40 %, into
// blank cells only.
void draw_horizon_threshold_line(term::Buffer& buffer, term::Rect area, std::uint32_t half_row, term::Color color);

} // namespace velto::ui
