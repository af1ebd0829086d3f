/*
 * On Linux, use_console_text_streams leaves the standard streams untouched.
 */
#include "platform/standard_text.hpp"

namespace velto::platform {

void use_console_text_streams() {}

} // namespace velto::platform
