#pragma once
// What the chart views share: half-row arithmetic, shades of a colour, the
// spreading of a history over columns, dashed lines and the percent labels.
//
// A chart area of h rows has 2h half-rows, 0 the upper half of its top row;
// half-row r lies in row area.y + r / 2, in the upper half when r is even.
#include <cstddef>
#include <cstdint>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/style.hpp"

namespace velto::ui {

// Toward zero, saturated to 0..UINT32_MAX; NaN gives 0. Every float that
// becomes a row or a count goes through it, so no value reaches an index
// outside the chart.
std::uint32_t truncate_saturating(double value);

// Each red, green and blue channel times `factor`, truncated and kept within
// 0..255; a colour that is not 24-bit stays as it is.
term::Color scale_color(term::Color color, double factor);

// The sample column `column` of `columns` shows when `samples` values (at
// least one) are spread over them: min(samples - 1, trunc(column / columns *
// samples)). Column 0 shows the oldest.
std::size_t sample_index(std::size_t column, std::size_t columns, std::size_t samples);

// Which cells a dashed line may take: blanks only, or grid dots too.
enum class DashOver { Blanks, BlanksAndDots };

// "╌" in `color` along the row of `half_row`, three cells drawn, three
// skipped, into the cells `over` allows; nothing when that row lies below
// the area.
void draw_dashes(term::Buffer& buffer, term::Rect area, std::uint32_t half_row, term::Color color, DashOver over);

enum class LabelOrder { HundredFirst, ZeroFirst };

// "100", "75", "50", "25" and "0" at the right edge of the chart area in
// the order given (a later label covers an earlier one that shares its
// row), each on row y + trunc((1 - v / 100) * (h - 1)).
void draw_percent_labels(term::Buffer& buffer, term::Rect chart, LabelOrder order);

} // namespace velto::ui
