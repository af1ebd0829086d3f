#include "core/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace velto {

void panic(std::string_view message)
{
    std::fprintf(stderr, "velto: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace velto
