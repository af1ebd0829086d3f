#include "core/unicode.hpp"

#include <cstdint>
#include <optional>

#include "core/unicode_properties.hpp"

namespace velto {

// The ranges of Unicode's table of well-formed byte sequences.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(at);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    int length = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++at;
        return std::nullopt;
    }
    std::size_t i = at + 1;
    for (int k = 1; k < length; ++k, ++i) {
        if (i >= s.size()) {
            at = i;
            return std::nullopt;
        }
        const std::uint8_t b = byte(i);
        if (b < lo || b > hi) {
            at = i;
            return std::nullopt;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    at = i;
    return cp;
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

bool is_ascii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Ill-formed UTF-8 reads as U+FFFD, one for each maximal subpart.
char32_t next_or_replacement(std::string_view text, std::size_t& at)
{
    return next_code_point(text, at).value_or(U'\uFFFD');
}

void append_mapped(std::string& out, char32_t cp, std::u32string_view mapping)
{
    if (mapping.empty()) {
        append_utf8(out, cp);
        return;
    }
    for (char32_t c : mapping) append_utf8(out, c);
}

// Final_Sigma: a cased letter comes before position `i` and none after it,
// looking past case-ignorable code points on both sides. A code point that is
// both (the modifier letters, U+0345) counts as case-ignorable.
bool ends_word(const std::u32string& text, std::size_t i)
{
    auto cased_past_ignorable = [&](std::size_t from, std::ptrdiff_t step) {
        for (auto k = static_cast<std::ptrdiff_t>(from) + step; k >= 0 && k < std::ssize(text); k += step) {
            const char32_t c = text[static_cast<std::size_t>(k)];
            if (!unicode::is_case_ignorable(c)) return unicode::is_cased(c);
        }
        return false;
    };
    return cased_past_ignorable(i, -1) && !cased_past_ignorable(i, 1);
}

} // namespace

std::string to_lower_full(std::string_view text)
{
    // Nearly every process name is ASCII, and the sampler lower-cases every
    // one in every cycle; for ASCII the full mapping is just A-Z.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::u32string code_points;
    for (std::size_t at = 0; at < text.size();) code_points += next_or_replacement(text, at);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < code_points.size(); ++i) {
        const char32_t cp = code_points[i];
        if (cp == U'\u03A3' && ends_word(code_points, i))
            append_utf8(out, U'\u03C2');
        else
            append_mapped(out, cp, unicode::lower_mapping(cp));
    }
    return out;
}

std::string to_upper_full(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t cp = next_or_replacement(text, at);
        append_mapped(out, cp, unicode::upper_mapping(cp));
    }
    return out;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto cp = next_code_point(text, next);
        if (!cp || !unicode::is_white_space(*cp)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        auto cp = next_code_point(text, probe);
        if (!cp || probe != end || !unicode::is_white_space(*cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size())
        if (!next_code_point(bytes, at)) return false;
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    if (is_ascii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (auto cp = next_code_point(bytes, at))
            append_utf8(out, *cp);
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

std::string strip_control_characters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto cp = next_code_point(text, at);
        if (!cp) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        const bool control = *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F);
        if (!control) append_utf8(out, *cp);
    }
    return out;
}

void pop_back_utf8(std::string& text)
{
    if (text.empty()) return;
    std::size_t start = text.size() - 1;
    // Continuation bytes belong to the character that starts before them.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    text.erase(start);
}

std::string shortened(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

} // namespace velto
