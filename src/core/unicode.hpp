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

} // namespace velto
