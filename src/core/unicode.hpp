#pragma once
// Unicode text helpers. All texts are UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Full Unicode lower-case mapping (not ASCII-only): may change the length,
// and a capital sigma becomes a final sigma at the end of a word.
std::string to_lower_full(std::string_view text);
// Full Unicode upper-case mapping: may change the length ("ß" becomes "SS").
std::string to_upper_full(std::string_view text);

// Strips leading and trailing characters with the Unicode White_Space property.
std::string_view trim_white_space(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at byte `at` and moves `at` past it. An ill-formed
// sequence gives nothing and moves `at` past its maximal subpart (what one
// U+FFFD stands for). `at` must be below the text's size.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);

// Appends the UTF-8 form of a code point (a scalar value).
void append_utf8(std::string& out, char32_t cp);

// Bytes from the operating system as text: each maximal ill-formed
// subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Text from outside (process, plugin, interface, host names, release notes)
// made safe to show on a terminal: C0 controls, DEL and C1 controls are
// dropped, so no escape sequence can reach the screen; ill-formed UTF-8
// becomes U+FFFD first (a lone 0x9B byte is not a CSI for any terminal then).
std::string strip_control_characters(std::string_view text);

// Removes the last character (all its bytes); nothing when empty.
void pop_back_utf8(std::string& text);

// At most `max_bytes` bytes of the text, cut before a character, with "…"
// added when anything was cut: a message never repeats a huge value whole.
std::string shortened(std::string_view text, std::size_t max_bytes);

} // namespace velto
