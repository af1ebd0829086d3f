/*
 * Implements the shared chart helpers, and any float that must become a row, a sample index, a
 * label offset or a colour channel goes through truncate_saturating first. draw_dashes and
 * draw_percent_labels write into cells the buffer already holds. Labels overwrite whatever a cell
 * shows, while dashes take only blank cells (or dotted ones when asked), so the order in which a
 * view calls them decides what stays visible.
 */
#include "ui/chart_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "ui/palette.hpp"

namespace velto::ui {

std::uint32_t truncate_saturating(double value)
{
    // A cast from a float outside the integer's range is undefined behaviour, so both ends are
    // clamped before the cast below.
    if (!(value > 0)) return 0; // NaN too
    constexpr double kTop = std::numeric_limits<std::uint32_t>::max();
    return value >= kTop ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
}

term::Color scale_color(term::Color color, double factor)
{
    if (color.kind != term::Color::Kind::Rgb) return color;
    auto channel = [factor](std::uint8_t c) {
        // Example: channel 200 with factor 0.4 gives 80; with factor 1.5 it gives 300, which the
        // min caps to 255.
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, truncate_saturating(c * factor)));
    };
    return term::Color::rgb(channel(color.r), channel(color.g), channel(color.b));
}

std::size_t sample_index(std::size_t column, std::size_t columns, std::size_t samples)
{
    if (samples == 0 || columns == 0) return 0;
    // Example: column 3 of 8 over 20 samples is 3 / 8 * 20 = 7.5, truncated to 7. With more
    // columns than samples, neighbouring columns repeat a sample.
    const double at = static_cast<double>(column) / static_cast<double>(columns) * static_cast<double>(samples);
    return std::min<std::size_t>(samples - 1, truncate_saturating(at));
}

void draw_dashes(term::Buffer& buffer, term::Rect area, std::uint32_t half_row, term::Color color, DashOver over)
{
    const std::uint32_t y = area.y + half_row / 2;
    if (y >= area.bottom() || area.width == 0) return;
    for (std::uint32_t i = 0; i < area.width; ++i) {
        // Cells 0 to 2 are drawn, 3 to 5 skipped and 6 to 8 drawn again, giving three on and three
        // off.
        if ((i / 3) % 2 == 1) continue;
        term::Cell* cell = buffer.cell_mut(area.x + i, y);
        if (cell == nullptr) continue;
        const std::string_view symbol = cell->symbol();
        // Any other glyph, such as a bar or a label already drawn, is left in place.
        if (symbol == " " || (over == DashOver::BlanksAndDots && symbol == "·")) cell->set_symbol("╌").set_fg(color);
    }
}

void draw_percent_labels(term::Buffer& buffer, term::Rect chart, LabelOrder order)
{
    if (chart.empty()) return;
    struct Label {
        double value;
        std::string_view text;
    };
    static constexpr Label kLabels[] = {{100, "100"}, {75, "75"}, {50, "50"}, {25, "25"}, {0, "0"}};
    const term::Style style{.fg = palette::DIM};
    for (std::size_t i = 0; i < std::size(kLabels); ++i) {
        // ZeroFirst walks the table backwards, so "100" is written last and wins any row it
        // shares.
        const Label& label = order == LabelOrder::HundredFirst ? kLabels[i] : kLabels[std::size(kLabels) - 1 - i];
        const std::uint32_t offset = std::min<std::uint32_t>(
            65535, truncate_saturating((1.0 - label.value / 100.0) * (static_cast<double>(chart.height) - 1.0)));
        const std::uint32_t y = chart.y + offset;
        // A label wider than the chart is skipped rather than cut.
        if (y >= chart.bottom() || label.text.size() > chart.width) continue;
        buffer.set_string(chart.right() - static_cast<std::uint32_t>(label.text.size()), y, label.text, style);
    }
}

} // namespace velto::ui
