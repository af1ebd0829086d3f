#pragma once
// Text as the Windows calls of the process modules take and give it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform::windows_text {

// UTF-8 to UTF-16; empty when the text is not valid UTF-8.
std::optional<std::wstring> to_utf16(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's message for an error code, trailing white space removed,
// then the code as a 32-bit result: "Access is denied. (0x80070005)"; the
// code alone when the system has no message for it.
std::string message_with_result_code(std::uint32_t error);

} // namespace velto::platform::windows_text
