#pragma once
// The terminal's size in cells.
#include <cstdint>

#include "core/error.hpp"

namespace velto::term {

struct Size {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    bool operator==(const Size&) const = default;
};

// The size of the terminal behind standard output (or, failing that,
// standard input).
Result<Size> terminal_size();

} // namespace velto::term
