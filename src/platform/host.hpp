#pragma once

#include <optional>
#include <string>

namespace velto::platform {

// The computer's host name as text (invalid sequences replaced); absent when
// the system cannot tell.
std::optional<std::string> host_name();

} // namespace velto::platform
