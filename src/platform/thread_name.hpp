#pragma once

#include <string>

namespace velto::platform {

// Names the calling thread as debuggers and process listings show it (the
// system may cut long names).
void set_current_thread_name(const std::string& name);

} // namespace velto::platform
