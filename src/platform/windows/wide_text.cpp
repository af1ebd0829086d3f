/*
 * Converts text between the system's wchar_t UTF-16 and UTF-8 by way of core's char16_t
 * conversions. The strict forms check the input first and give nothing when it is ill-formed,
 * while the others leave replacement to core. until_nul bounds a fixed-size field at its first
 * NUL.
 */
#include "platform/windows/wide_text.hpp"

#include <algorithm>

#include "core/path_text.hpp"
#include "core/unicode.hpp"

namespace velto::platform::win {
namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A high surrogate directly followed by a low one is a pair and both units are skipped; any other
// surrogate is unpaired, so L"\xDC00\xD800" fails on its first unit.
bool has_unpaired_surrogate(std::wstring_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            ++i;
        } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> strict_utf8(std::wstring_view text)
{
    if (has_unpaired_surrogate(text)) return std::nullopt;
    return utf16_to_utf8(text);
}

std::string lossy_utf8(std::wstring_view text) { return utf16_to_utf8(text); }

std::wstring to_wide(std::string_view text)
{
    const std::u16string units = utf8_to_utf16(text);
    std::wstring wide(units.size(), L'\0');
    // Copies unit for unit, so a surrogate pair stays as two wide units.
    std::transform(units.begin(), units.end(), wide.begin(), [](char16_t unit) { return static_cast<wchar_t>(unit); });
    return wide;
}

std::optional<std::wstring> strict_wide(std::string_view text)
{
    if (!is_valid_utf8(text)) return std::nullopt;
    return to_wide(text);
}

std::wstring_view until_nul(const wchar_t* field, std::size_t size)
{
    std::wstring_view text(field, size);
    // With no NUL, find gives npos and substr keeps the whole field, so a field filled to its size
    // is taken entire.
    return text.substr(0, text.find(L'\0'));
}

} // namespace velto::platform::win
