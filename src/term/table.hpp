#pragma once
// Rows of cells in columns sized by constraints, with an optional header
// row and one highlighted row. Every row is one line high; a cell's text is
// cut at its column's right edge.
#include <cstdint>
#include <optional>
#include <vector>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/layout.hpp"
#include "term/text.hpp"

namespace velto::term {

struct Row {
    std::vector<Line> cells{};
    Style style{}; // over the row's whole width, gaps included
};

struct Table {
    std::optional<Row> header{};
    std::vector<Row> rows{}; // drawn from the top while they fit
    std::vector<Constraint> widths{};
    std::uint16_t column_spacing = 1;
    Style style{};                         // laid over the whole area (inside the block) first
    Style highlight_style{};               // over the selected row's style
    std::optional<std::size_t> selected{}; // index into rows
    std::optional<Block> block{};

    void render(Rect area, Buffer& buffer) const;
};

} // namespace velto::term
