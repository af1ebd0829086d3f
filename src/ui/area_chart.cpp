/*
 * Turns a history into half-row positions and paints them as a filled area under a half-block
 * line. resample_series picks one sample per column and measures it in half-rows from the top.
 * draw_area_chart draws in a fixed order: threshold dashes, then the overlay line, then the fill
 * and the main line, then the percent labels. A later write covers an earlier one in the same
 * cell.
 */
#include "ui/area_chart.hpp"

#include "ui/chart_geometry.hpp"
#include "ui/horizon_chart.hpp"
#include "ui/palette.hpp"

namespace velto::ui {
namespace {

// Even half-rows are a cell's upper half and odd ones its lower half; for example, half-row 5 is
// the lower half of row 2 and is drawn as ▄.
std::string_view half_block(std::uint32_t half_row) { return half_row % 2 == 0 ? "▀" : "▄"; }

} // namespace

std::vector<std::uint32_t> resample_series(std::span<const std::uint64_t> series, std::size_t columns,
                                           std::uint64_t max, std::uint32_t half_rows)
{
    std::vector<std::uint32_t> points;
    if (series.empty() || half_rows == 0) return points;
    points.reserve(columns);
    const double h = half_rows;
    for (std::size_t c = 0; c < columns; ++c) {
        const std::uint64_t v = series[sample_index(c, columns, series.size())];
        // A scale of 0 puts every sample above it, except 0 itself.
        double fraction = max == 0 ? (v > 0 ? 1.0 : 0.0) : static_cast<double>(v) / static_cast<double>(max);
        if (fraction > 1.0) fraction = 1.0;
        // Worked example with 20 half-rows and max 100: a sample of 30 gives fraction 0.3 and (1 −
        // 0.3) × 20 = 14, so half-row 14. A sample of 0 gives 20, which is clamped to 19, the
        // bottom. A sample of 100 or more gives 0, the top.
        points.push_back(std::min(half_rows - 1, truncate_saturating((1.0 - fraction) * h)));
    }
    return points;
}

void draw_area_chart(const AreaChart& chart, term::Rect area, term::Buffer& buffer)
{
    const std::uint32_t w = area.width, h = area.height;
    if (w < 4 || h < 3 || chart.data.size() < 2) return;
    // Each cell row holds two half-rows, which doubles the vertical resolution.
    const std::uint32_t half_rows = 2 * h;
    const std::vector<std::uint32_t> points = resample_series(chart.data, w, chart.max, half_rows);

    if (chart.warn)
        draw_horizon_threshold_line(buffer, area, truncate_saturating(half_rows * (1.0 - *chart.warn)), palette::WARN);
    if (chart.crit)
        draw_horizon_threshold_line(buffer, area, truncate_saturating(half_rows * (1.0 - *chart.crit)), palette::CRIT);

    // The overlay is drawn before the main series, so the main fill and line cover it wherever the
    // two meet.
    if (chart.overlay && !chart.overlay->data.empty()) {
        const std::vector<std::uint32_t> overlay = resample_series(chart.overlay->data, w, chart.max, half_rows);
        for (std::uint32_t c = 0; c < w; ++c)
            if (term::Cell* cell = buffer.cell_mut(area.x + c, area.y + overlay[c] / 2))
                cell->set_symbol(half_block(overlay[c])).set_fg(chart.overlay->color);
    }

    const term::Color fill = scale_color(chart.color, 0.25);
    for (std::uint32_t c = 0; c < w; ++c) {
        const std::uint32_t p = points[c];
        // Rows whose upper half lies at or below the point are filled; the
        // row whose lower half holds it gets the line's own half block.
        for (std::uint32_t j = p / 2; j < h; ++j) {
            term::Cell* cell = buffer.cell_mut(area.x + c, area.y + j);
            // cell_mut gives null past the buffer's edge, and every lower row is outside too, so
            // the column stops there.
            if (cell == nullptr) break;
            const std::uint32_t upper = 2 * j;
            if (upper >= p)
                cell->set_symbol("█").set_fg(fill);
            else if (upper + 1 == p)
                cell->set_symbol("▄").set_fg(chart.color).set_bg(term::Color::reset());
        }
        // The point's own cell is redrawn with the line's half block on top of the fill just
        // written: for p = 14, row 7 becomes ▀ in the line colour.
        if (term::Cell* cell = buffer.cell_mut(area.x + c, area.y + p / 2))
            cell->set_symbol(half_block(p)).set_fg(chart.color);
    }

    // Percent labels need at least 4 × 6 cells and are used only for percent histories.
    if (h >= 4 && w >= 6 && chart.percent_axis) draw_percent_labels(buffer, area, LabelOrder::ZeroFirst);
}

} // namespace velto::ui
