#pragma once
// The system's words for an error code, in the two forms Velto shows them.

#include <cstdint>
#include <optional>
#include <string>

#include <windows.h>

#include "core/error.hpp"

namespace velto::platform::win {

// The message the system (or `module`'s own message table) has for `code`,
// as UTF-8, without the line break and blanks it ends in; nothing when there
// is none.
std::optional<std::string> system_message(DWORD code, HMODULE module = nullptr);

// "<the system's message> (os error <code>)": system_error_text.
inline std::string os_error_text(DWORD code) { return system_error_text(static_cast<int>(code)); }

inline Error last_os_error() { return Error(os_error_text(::GetLastError())); }

// The message, then the code as a 32-bit result: "Access is denied.
// (0x80070005)"; the code alone when the system has no message for it.
std::string message_with_result_code(std::uint32_t error);

} // namespace velto::platform::win
