#pragma once
// The candle view of the CPU load: each candle's range as a wick, its middle
// half as a body and its mean as a mark, with dashed warning and critical
// lines, a dotted grid, a guide at the newest mean and percent labels.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "model/state.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/style.hpp"

namespace velto::ui {

// How many candles an area `width` columns wide shows: two columns each.
constexpr std::size_t candles_that_fit(std::uint16_t width) { return width / 2u; }

// The newest candles that fit, two columns each, the newest at the right.
// Draws nothing in an area under 6 x 4 cells.
void draw_candlestick_chart(term::Buffer& buffer, term::Rect area, const std::deque<model::Candle>& candles);

// The dashed line of the candle view (and its guide): `color` halved, into
// blank cells and grid dots.
void draw_threshold_line(term::Buffer& buffer, term::Rect area, std::uint32_t half_row, term::Color color);

} // namespace velto::ui
