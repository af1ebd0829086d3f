/*
 * Naming the current thread does nothing here; the given name is ignored.
 */
#include "platform/thread_name.hpp"

namespace velto::platform {

void set_current_thread_name(const std::string&) {}

} // namespace velto::platform
