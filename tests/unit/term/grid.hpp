#pragma once
// Buffers as text rows, for comparing what a widget drew.
#include <string>
#include <vector>

#include "term/buffer.hpp"

namespace velto::term::test {

// Each row's symbols one after the other; a wide character's continuation adds nothing.
inline std::vector<std::string> symbol_rows(const Buffer& buffer)
{
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < buffer.height(); ++y) {
        std::string row;
        for (std::uint32_t x = 0; x < buffer.width(); ++x) row += buffer.cell(x, y)->symbol();
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace velto::term::test
