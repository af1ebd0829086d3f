#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"

namespace velto {

std::string system_error_text(int errnum)
{
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, errnum);
}

} // namespace velto
