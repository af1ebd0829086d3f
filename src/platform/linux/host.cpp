#include "platform/host.hpp"

#include <climits>
#include <unistd.h>

#include "core/unicode.hpp"

namespace velto::platform {

std::optional<std::string> host_name_text(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
    if (!is_valid_utf8(raw)) return std::nullopt;
    return std::string(raw);
}

std::optional<std::string> host_name()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    return host_name_text(buffer);
}

} // namespace velto::platform
