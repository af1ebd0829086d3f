#pragma once
// The area view: a history as a filled area under its line, with dashed
// warning and critical lines and an optional second history drawn as a line.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/style.hpp"

namespace velto::ui {

struct AreaChart {
    struct Overlay {
        std::span<const std::uint64_t> data{}; // oldest first
        term::Color color{};
    };

    std::optional<double> warn{}; // fraction of the scale
    std::optional<double> crit{};
    std::optional<Overlay> overlay{};
    std::span<const std::uint64_t> data{}; // oldest first
    std::uint64_t max = 100;               // the value at the top of the chart
    term::Color color{};                   // the line; the fill is it at 25 %
    // The history is in percent: the right edge is labelled 0 to 100. A
    // rate's scale is no percentage, and gets no such labels.
    bool percent_axis = true;
};

// One half-row per column: where each column's sample lies on a scale of
// `max` over `half_rows` half-rows (0 at the top; 0 lands on the last
// half-row, `max` and above on the first). Empty for an empty series.
std::vector<std::uint32_t> resample_series(std::span<const std::uint64_t> series, std::size_t columns,
                                           std::uint64_t max, std::uint32_t half_rows);

// Draws nothing in an area under 4 x 3 cells or for fewer than two samples.
void draw_area_chart(const AreaChart& chart, term::Rect area, term::Buffer& buffer);

} // namespace velto::ui
