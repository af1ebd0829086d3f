#include "platform/windows/wide_text.hpp"

#include "core/unicode.hpp"

namespace velto::platform::win {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the text as UTF-8; false at the first unpaired surrogate when
// `strict`, which then leaves `out` half made.
bool append_utf16(std::string& out, std::wstring_view text, bool strict)
{
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char32_t>(static_cast<unsigned short>(text[i]));
        if (is_high_surrogate(unit) && i + 1 < text.size() &&
            is_low_surrogate(static_cast<unsigned short>(text[i + 1]))) {
            const auto low = static_cast<char32_t>(static_cast<unsigned short>(text[i + 1]));
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (strict) return false;
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return true;
}

} // namespace

std::optional<std::string> strict_utf8(std::wstring_view text)
{
    std::string out;
    if (!append_utf16(out, text, true)) return std::nullopt;
    return out;
}

std::string lossy_utf8(std::wstring_view text)
{
    std::string out;
    append_utf16(out, text, false);
    return out;
}

std::wstring to_wide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t cp = next_code_point(text, at).value_or(kReplacement);
        if (cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

std::wstring_view until_nul(const wchar_t* field, std::size_t size)
{
    std::wstring_view text(field, size);
    return text.substr(0, text.find(L'\0'));
}

} // namespace velto::platform::win
