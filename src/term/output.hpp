#pragma once
// Writing to the terminal.
#include <string_view>

#include "core/error.hpp"

namespace velto::term {

// Writes all of `bytes` with as few write(2) calls as the descriptor allows:
// one, unless it takes only part or a signal interrupts it.
Status write_all(int fd, std::string_view bytes);

} // namespace velto::term
