#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

// The computer's host name as text; absent when the system cannot tell or
// the name is not valid UTF-8 (a name shown with replacement characters
// would be a name the machine does not have).
std::optional<std::string> host_name();

// The text of a host name as the system gave it (up to its first NUL), or
// nothing when it is not valid UTF-8.
std::optional<std::string> host_name_text(std::string_view raw);

} // namespace velto::platform
