/*
 * Converts between UTF-8 text and UTF-16 code units, and uses that for path conversion. UTF-16 to
 * UTF-8 joins a high surrogate with a following low surrogate into one code point and replaces any
 * unpaired surrogate with U+FFFD. UTF-8 to UTF-16 reads code points with next_code_point and
 * splits those above U+FFFF into a surrogate pair. The path functions choose a branch by the
 * path's value_type: with wchar_t they go through UTF-16, otherwise the bytes pass through
 * unchanged.
 */
#include "core/path_text.hpp"

#include <type_traits>

#include "core/unicode.hpp"

namespace velto {
namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <class Unit>
std::string utf16_units_to_utf8(std::basic_string_view<Unit> text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Casting through the unsigned form of the unit type stops a signed wchar_t from
        // sign-extending into a huge code point.
        const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i]));
        if (is_high_surrogate(unit) && i + 1 < text.size()) {
            const auto next = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i + 1]));
            if (is_low_surrogate(next)) {
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate, such as DC00 on its own or D800 as the last unit, becomes U+FFFD.
        append_utf8(out, is_high_surrogate(unit) || is_low_surrogate(unit) ? U'\uFFFD' : unit);
    }
    return out;
}

// Templates, so that only the branch of this system's path type is compiled.
template <class Path>
Path native_from_utf8(std::string_view text)
{
    if constexpr (std::is_same_v<typename Path::value_type, wchar_t>) {
        const std::u16string wide = utf8_to_utf16(text);
        // Each char16_t unit is widened to one wchar_t unit.
        return Path(typename Path::string_type(wide.begin(), wide.end()));
    } else {
        return Path(typename Path::string_type(text));
    }
}

template <class Native>
std::string native_to_utf8(const Native& native)
{
    if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
        // Works on the wide native string, so a name with an unpaired surrogate is still converted
        // instead of throwing.
        return utf16_units_to_utf8(std::wstring_view(native));
    } else {
        return std::string(native);
    }
}

} // namespace

std::string utf16_to_utf8(std::u16string_view text) { return utf16_units_to_utf8(text); }

std::string utf16_to_utf8(std::wstring_view text) { return utf16_units_to_utf8(text); }

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // An empty result for ill-formed input becomes U+FFFD; the loop relies on next_code_point
        // advancing at.
        const char32_t cp = next_code_point(text, at).value_or(U'\uFFFD');
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            // Example: U+1F600 minus 0x10000 is 0xF600, which splits into the high unit D83D and
            // the low unit DE00.
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            // Code points up to U+FFFF, including the U+FFFD replacement, fit in a single unit.
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::filesystem::path path_from_utf8(std::string_view text) { return native_from_utf8<std::filesystem::path>(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return native_to_utf8(path.native()); }

} // namespace velto
