#pragma once
// Unicode text helpers. All texts are UTF-8.

#include <string>
#include <string_view>

namespace velto {

// Full Unicode lower-case mapping (not ASCII-only): may change the length,
// and a capital sigma becomes a final sigma at the end of a word.
std::string to_lower_full(std::string_view text);

// Strips leading and trailing characters with the Unicode White_Space property.
std::string_view trim_white_space(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Bytes from the operating system as text: each maximal ill-formed
// subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Text from outside (process, plugin, interface, host names, release notes)
// made safe to show on a terminal: C0 controls, DEL and C1 controls are
// dropped, so no escape sequence can reach the screen; ill-formed UTF-8
// becomes U+FFFD first (a lone 0x9B byte is not a CSI for any terminal then).
std::string strip_control_characters(std::string_view text);

} // namespace velto
