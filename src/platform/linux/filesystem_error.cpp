#include "platform/filesystem_error.hpp"

#include <cerrno>

#include "core/error.hpp"

namespace velto::platform {

// Both categories number errors as errno does here.
std::string filesystem_error_text(const std::error_code& error) { return system_error_text(error.value()); }

std::string folder_not_file_text() { return system_error_text(EISDIR); }

} // namespace velto::platform
