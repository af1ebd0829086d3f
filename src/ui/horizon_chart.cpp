/*
 * Draws the horizon chart. Each cell column takes its sample by sample_index and is filled upward
 * from the bottom, half-row by half-row, with half-block glyphs. Threshold dashes are drawn first
 * and only into blank cells, so the bars drawn afterwards cover them. The percent labels are drawn
 * last, over the bars.
 */
#include "ui/horizon_chart.hpp"

#include <algorithm>
#include <string_view>

#include "ui/chart_geometry.hpp"
#include "ui/format.hpp"
#include "ui/palette.hpp"

namespace velto::ui {

void draw_horizon_threshold_line(term::Buffer& buffer, term::Rect area, std::uint32_t half_row, term::Color color)
{
    draw_dashes(buffer, area, half_row, scale_color(color, 0.4), DashOver::Blanks);
}

void draw_horizon_chart(term::Buffer& buffer, term::Rect area, std::span<const std::uint64_t> series, std::uint64_t max,
                        term::Color color, std::optional<Thresholds> lines, bool percent_axis)
{
    const std::uint32_t w = area.width, h = area.height;
    if (w < 4 || h < 2 || series.empty()) return;
    const std::uint32_t half_rows = 2 * h;
    const double H = half_rows;
    const double scale = static_cast<double>(max);
    const term::Color bands[] = {scale_color(color, 0.25), scale_color(color, 0.55), color};

    if (lines) {
        // Example: warn 0.8 on a 10-row area (20 half-rows) gives trunc(0.2 * 20) = 4, which lies
        // in row area.y + 2.
        draw_horizon_threshold_line(buffer, area, truncate_saturating((1.0 - lines->warn) * H), palette::WARN);
        draw_horizon_threshold_line(buffer, area, truncate_saturating((1.0 - lines->crit) * H), palette::CRIT);
    }

    for (std::uint32_t c = 0; c < w; ++c) {
        // Samples above max are capped, so no bar grows past the area's half-rows.
        const double v = static_cast<double>(std::min(series[sample_index(c, w, series.size())], max));
        // Zero columns are skipped. With a max of 0 every capped value is 0, so the division by
        // scale below never sees zero.
        if (v <= 0) continue;
        const std::uint32_t filled = bar_fill(half_rows, v / scale);
        for (std::uint32_t k = 0; k < filled; ++k) {
            // k counts up from the bottom half-row; half_rows - 1 - k turns it into an index from
            // the top.
            const std::uint32_t half_row = half_rows - 1 - k;
            term::Cell* cell = buffer.cell_mut(area.x + c, area.y + half_row / 2);
            if (cell == nullptr) continue;
            const std::uint32_t band =
                std::min<std::uint32_t>(2, truncate_saturating((k + 0.5) / H * scale / (scale / 3)));
            const std::string_view held = cell->symbol();
            // k even is a lower half, k odd the upper half of the same cell.
            const std::string_view other_half = k % 2 == 0 ? "▀" : "▄";
            // If the cell already holds this column's other half, the two merge into a full block.
            if (held == other_half || held == "█")
                cell->set_symbol("█");
            else
                cell->set_symbol(k % 2 == 0 ? "▄" : "▀");
            // The whole cell takes the colour of the half written last, so a full block shows the
            // band of its upper half.
            cell->set_fg(bands[band]);
        }
    }

    // On a 4-row area labels 100 and 75 both fall on row 0; ZeroFirst writes "100" last, so it is
    // the one shown.
    if (h >= 4 && w >= 6 && percent_axis) draw_percent_labels(buffer, area, LabelOrder::ZeroFirst);
}

} // namespace velto::ui
