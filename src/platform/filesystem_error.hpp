#pragma once
// Texts for the errors the standard filesystem calls report, worded as
// system_error_text words the system's own errors.

#include <string>
#include <system_error>

namespace velto::platform {

// The standard library reports some failures by the system's own code and
// others by a C runtime errno value; on Windows the two numberings differ.
std::string filesystem_error_text(const std::error_code& error);

// A folder found where a file belongs (to delete or to read).
std::string folder_not_file_text();

} // namespace velto::platform
