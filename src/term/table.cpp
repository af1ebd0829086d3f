/*
 * Lays out table rows: columns come from splitting the inner area's width by the constraints. Each
 * row first gets its style over the full width, then each cell's line is placed by its alignment
 * and cut at its column's right edge. The header, when present, takes the first row.
 */
#include "term/table.hpp"

namespace velto::term {
namespace {

std::uint32_t aligned_x(const Line& line, const Rect& column)
{
    const auto width = static_cast<std::uint32_t>(line.width());
    // A line as wide as its column, or wider, starts at the left edge and is cut there, whatever
    // its alignment.
    if (width >= column.width) return column.x;
    switch (line.alignment.value_or(Alignment::Left)) {
    case Alignment::Left: return column.x;
    // An odd gap puts the extra column on the right, for example x 10, column width 9, line width
    // 4 gives 10 + 5/2 = 12.
    case Alignment::Center: return column.x + (column.width - width) / 2;
    case Alignment::Right: return column.x + column.width - width;
    }
    return column.x;
}

void draw_row(const Row& row, const Style& extra, std::uint32_t y, const Rect& area, const std::vector<Rect>& columns,
              Buffer& buffer)
{
    // The extra style is patched on top, so a set highlight part wins over the row's own.
    buffer.set_style({area.x, static_cast<std::uint16_t>(y), area.width, 1}, row.style.patch(extra));
    // Cells beyond the number of columns, and columns without a cell, are skipped.
    for (std::size_t i = 0; i < row.cells.size() && i < columns.size(); ++i) {
        const Rect& column = columns[i];
        if (column.width == 0) continue;
        const std::uint32_t x = aligned_x(row.cells[i], column);
        // The width limit is measured from the aligned start, so a centred or right-aligned line
        // still ends at the column's edge.
        buffer.set_line(x, y, row.cells[i], column.right() - x);
    }
}

} // namespace

void Table::render(Rect area, Buffer& buffer) const
{
    area = content_area(area, buffer, block, style);
    if (area.empty()) return;
    // Only x and width matter for the columns, so a one-row rect at y 0 is split, and each row
    // supplies its own y.
    const std::vector<Rect> columns = split({area.x, 0, area.width, 1}, Direction::Horizontal, widths, column_spacing);

    std::uint32_t y = area.y;
    // The header takes the first row of the area even when no data rows fit below it.
    if (header) draw_row(*header, {}, y++, area, columns, buffer);
    for (std::size_t i = 0; i < rows.size() && y < area.bottom(); ++i, ++y)
        draw_row(rows[i], selected == i ? highlight_style : Style{}, y, area, columns, buffer);
}

} // namespace velto::term
