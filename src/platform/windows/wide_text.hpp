#pragma once
// UTF-16 as the system's wide calls take and give it, to and from Velto's
// UTF-8 text. The conversion itself is core's (core/path_text.hpp); these
// are its forms for wchar_t and the strict variants the system calls need.

#include <optional>
#include <string>
#include <string_view>

namespace velto::platform::win {

// Nothing when the text holds an unpaired surrogate.
std::optional<std::string> strict_utf8(std::wstring_view text);

// Each unpaired surrogate becomes U+FFFD.
std::string lossy_utf8(std::wstring_view text);

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// Nothing when the text is not valid UTF-8.
std::optional<std::wstring> strict_wide(std::string_view text);

// The text of a fixed-size wide field of the system's records, up to its
// first NUL.
std::wstring_view until_nul(const wchar_t* field, std::size_t size);

} // namespace velto::platform::win
