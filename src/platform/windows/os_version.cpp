#include "platform/os_version.hpp"

namespace velto::platform {

std::string os_version_text() { return "Windows"; }

} // namespace velto::platform
