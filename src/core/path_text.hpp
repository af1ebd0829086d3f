#pragma once
// Where paths meet text. Velto's text is UTF-8; a path is bytes on Linux and
// UTF-16 on Windows, where std::filesystem would read a narrow string in the
// ANSI code page and throw on a name that is not valid Unicode. Every
// conversion between the two goes through these functions.

#include <filesystem>
#include <string>
#include <string_view>

namespace velto {

// UTF-8 text as a path. Ill-formed UTF-8 costs nothing on Linux (the bytes are
// kept); on Windows each ill-formed part becomes U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);

// A path as text. Never throws. On Linux the bytes are the path and are kept
// as they are (lossy_utf8 makes them fit to show); on Windows the UTF-16 name
// becomes UTF-8, an unpaired surrogate becoming U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// UTF-16 to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::string utf16_to_utf8(std::wstring_view text);

// UTF-8 to UTF-16, each ill-formed part becoming U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

} // namespace velto
