#pragma once

#include <string>

namespace velto::platform {

// A short human name of the running operating system and its version, e.g.
// "Debian GNU/Linux 12 (bookworm)". Never empty.
std::string os_version_text();

} // namespace velto::platform
