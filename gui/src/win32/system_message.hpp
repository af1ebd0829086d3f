#pragma once
// System errors as the program words them: the system's message, then the
// result code as eight upper-case hexadecimal digits.

#include <cstdint>
#include <string>

namespace velto::gui::win32 {

// "The system cannot find the file specified. (0x80070002)"; the code alone
// when the system has no message for it.
std::string result_text(std::int32_t result);

// The same for a Win32 error code (GetLastError), as its result code.
std::string last_error_text(std::uint32_t error);

} // namespace velto::gui::win32
