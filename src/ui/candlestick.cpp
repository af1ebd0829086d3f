/*
 * Draws the CPU candle chart on half-rows: each cell row holds two half-rows, and last_ is the
 * bottom one. The drawing order is fixed: threshold dashes, a dotted grid, then the candles
 * right-aligned at two columns each, then a guide line and a dot at the newest mean, then the
 * labels. Wicks, grid dots and the guide write only into blank or dotted cells, so they never
 * cover what is already there. Bodies and mean marks overwrite whatever is in their cells.
 */
#include "ui/candlestick.hpp"

#include <algorithm>
#include <string_view>

#include "ui/chart_geometry.hpp"
#include "ui/palette.hpp"

namespace velto::ui {
namespace {

// Shades of the accent colour: wick 35 %, bodies 80 % (newest) and 50 %,
// means 100 % (newest) and 70 %.
constexpr term::Color kNewestBody = term::Color::hex(0x2C97C6);
constexpr term::Color kOlderBody = term::Color::hex(0x1C5E7C);
constexpr term::Color kOlderMean = term::Color::hex(0x2784AD);

// The half-row of a percentage on `last` + 1 half-rows, in single precision
// like the candles themselves; NaN lands on the top.
std::uint32_t half_row_of(float percent, std::uint32_t last)
{
    float fraction = percent / 100.0f;
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    // Worked example: with last = 19, 30 % gives 0.7 × 19 = 13.3, truncated to 13, which is the
    // lower half of row 6.
    return std::min(last, truncate_saturating((1.0f - fraction) * static_cast<float>(last)));
}

class CandleColumns {
public:
    // last_ is 2 × height − 1; the only caller requires at least 4 rows, so this never wraps.
    CandleColumns(term::Buffer& buffer, term::Rect area) : buffer_(buffer), area_(area), last_(2u * area.height - 1) {}

    void draw(const model::Candle& candle, std::uint32_t x, bool newest)
    {
        const std::uint32_t low = half_row_of(candle.low, last_), high = half_row_of(candle.high, last_);
        // The wick runs from the low to the high half-row, whichever of the two is larger. It is
        // drawn only into blanks and grid dots, so threshold dashes stay on top of it.
        for (std::uint32_t r = std::min(low, high); r <= std::max(low, high); ++r)
            if (term::Cell* cell = at(x, r); cell && (cell->symbol() == " " || cell->symbol() == "·"))
                cell->set_symbol("│").set_fg(palette::WICK);

        const std::uint32_t q1 = half_row_of(candle.q1, last_), q3 = half_row_of(candle.q3, last_);
        const std::uint32_t a = std::min(q1, q3), b = std::max(q1, q3);
        const term::Color body = newest ? kNewestBody : kOlderBody;
        for (std::uint32_t r = a; r <= b; ++r) {
            term::Cell* cell = at(x, r);
            if (cell == nullptr) continue;
            // A half-row at an end of the body fills only its own half of the cell.
            const std::string_view symbol = r % 2 == 1 ? (r - 1 < a ? "▄" : "█") : (r >= b ? "▀" : "█");
            cell->set_symbol(symbol).set_fg(body);
        }

        // The mean mark is drawn last, over the body or the wick.
        if (term::Cell* cell = at(x, half_row_of(candle.mean, last_)))
            cell->set_symbol("─").set_fg(newest ? palette::ACCENT : kOlderMean);
    }

    // Returns null when the half-row's cell lies outside the buffer, so every caller checks the
    // result.
    term::Cell* at(std::uint32_t x, std::uint32_t half_row) { return buffer_.cell_mut(x, area_.y + half_row / 2); }
    std::uint32_t last() const { return last_; }

private:
    term::Buffer& buffer_;
    term::Rect area_;
    std::uint32_t last_;
};

} // namespace

void draw_threshold_line(term::Buffer& buffer, term::Rect area, std::uint32_t half_row, term::Color color)
{
    // Dashes go only into blank cells and grid dots, so anything drawn earlier stays visible.
    draw_dashes(buffer, area, half_row, scale_color(color, 0.5), DashOver::BlanksAndDots);
}

void draw_candlestick_chart(term::Buffer& buffer, term::Rect area, const std::deque<model::Candle>& candles)
{
    const std::uint32_t w = area.width, h = area.height;
    if (w < 6 || h < 4) return;
    CandleColumns columns(buffer, area);
    const std::uint32_t last = columns.last();
    const float last_f = static_cast<float>(last);

    // Worked example: with last = 19, the 80 % line falls at 19 × 0.2 ≈ 3.8, truncated to half-row
    // 3.
    draw_threshold_line(buffer, area, std::min(last, truncate_saturating(last_f * (1.0f - 0.8f))), palette::WARN);
    draw_threshold_line(buffer, area, std::min(last, truncate_saturating(last_f * (1.0f - 0.9f))), palette::CRIT);

    // Grid dots sit at 25, 50 and 75 % of the height from the top, in every fourth column, and
    // only in blank cells.
    for (const float at : {0.75f, 0.5f, 0.25f}) {
        const std::uint32_t y = area.y + std::min(last, truncate_saturating(at * last_f)) / 2;
        for (std::uint32_t i = 0; i < w; i += 4)
            if (term::Cell* cell = buffer.cell_mut(area.x + i, y); cell && cell->symbol() == " ")
                cell->set_symbol("·").set_fg(palette::GRID);
    }

    const std::size_t shown = std::min<std::size_t>(candles_that_fit(static_cast<std::uint16_t>(w)), candles.size());
    if (shown > 0) {
        // Right-aligns the candles: width 21 with 10 candles leaves a 1-column pad. Each candle is
        // drawn in the first of its two columns; the second stays as a gap.
        const std::uint32_t pad = w - 2 * static_cast<std::uint32_t>(shown);
        std::uint32_t x = area.x + pad;
        for (auto it = candles.end() - static_cast<std::ptrdiff_t>(shown); it != candles.end(); ++it, x += 2)
            columns.draw(*it, x, std::next(it) == candles.end());

        // The newest candle's column is area.x + pad + 2 × (shown − 1), which equals area.x + w −
        // 2. The dot therefore replaces the newest candle's mean mark, and the guide line drawn
        // just before it passes over blanks and dots only.
        const std::uint32_t newest_mean = half_row_of(candles.back().mean, last);
        draw_threshold_line(buffer, area, newest_mean, palette::GUIDE);
        if (term::Cell* cell = columns.at(area.x + w - 2, newest_mean)) cell->set_symbol("●").set_fg(palette::ACCENT);
    }

    // Percent labels need at least 5 rows.
    if (h >= 5) draw_percent_labels(buffer, area, LabelOrder::HundredFirst);
}

} // namespace velto::ui
