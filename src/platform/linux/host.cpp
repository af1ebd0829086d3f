/*
 * Asks for the host name, passing one byte less than the zeroed buffer so that even a truncated
 * name stays terminated.
 */
#include "platform/host.hpp"

#include <climits>
#include <unistd.h>

namespace velto::platform {

std::optional<std::string> host_name()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    return host_name_text(buffer);
}

} // namespace velto::platform
