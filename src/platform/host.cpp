#include "platform/host.hpp"

#include "core/unicode.hpp"

namespace velto::platform {

std::optional<std::string> host_name_text(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
    if (!is_valid_utf8(raw)) return std::nullopt;
    return std::string(raw);
}

} // namespace velto::platform
