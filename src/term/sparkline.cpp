/*
 * Draws one bar per value with eighth-cell glyphs: each value is scaled to eighths of the area's
 * height, and each row from the bottom up takes up to eight of them.
 */
#include "term/sparkline.hpp"

#include <algorithm>
#include <string_view>

namespace velto::term {
namespace {

constexpr std::string_view kEighths[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

} // namespace

void Sparkline::render(Rect area, Buffer& buffer) const
{
    area = area.intersection(buffer.area());
    if (area.empty()) return;
    // An empty span with no max gives a top of 0, which leaves every drawn column blank.
    const std::uint64_t top = max ? *max : (data.empty() ? 0 : *std::max_element(data.begin(), data.end()));
    // Values past the area's width are not drawn.
    const std::size_t columns = std::min<std::size_t>(area.width, data.size());
    const std::uint64_t rows = area.height;
    for (std::size_t i = 0; i < columns; ++i) {
        // In integer arithmetic, wide enough that no value overflows it.
        __extension__ using Wide = unsigned __int128;
        Wide eighths = 0;
        // Scaled to eighths of the full height, for example value 3, top 4 and 2 rows give 3*2*8/4
        // = 12 eighths.
        if (top > 0) eighths = static_cast<Wide>(data[i]) * rows * 8 / top;
        for (std::uint32_t r = 0; r < rows; ++r) {
            // Each row takes at most a full cell. With 12 eighths the bottom row takes 8 (a full
            // block), the next row takes the remaining 4, and any rows above get 0 (a space).
            const auto level = static_cast<std::size_t>(std::min<Wide>(eighths, 8));
            // Rows are counted from the area's bottom edge upward.
            const std::uint32_t y = area.bottom() - 1 - r;
            if (Cell* c = buffer.cell_mut(area.x + static_cast<std::uint32_t>(i), y))
                c->set_symbol(kEighths[level]).set_style(style);
            eighths -= level;
        }
    }
}

} // namespace velto::term
