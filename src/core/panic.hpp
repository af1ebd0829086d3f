#pragma once

#include <string_view>

namespace velto {

// Ends the program on a broken invariant: the message goes to standard error.
[[noreturn]] void panic(std::string_view message);

} // namespace velto
