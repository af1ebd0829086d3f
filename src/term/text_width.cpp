#include "term/text_width.hpp"

#include <array>

#include "core/unicode.hpp"
#include "core/unicode_properties.hpp"

namespace velto::term {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";

bool is_ascii_printable(unsigned char b) { return b >= 0x20 && b < 0x7F; }

} // namespace

namespace {

int looked_up_width(char32_t cp)
{
    if (cp == 0x00AD) return 1; // soft hyphen: terminals give it a column
    using unicode::GeneralCategory;
    const GeneralCategory category = unicode::general_category(cp);
    // The pieces that join or vary the character before them.
    if (cp == 0x200D || unicode::is_variation_selector(cp) || unicode::is_emoji_modifier(cp) ||
        (category == GeneralCategory::Cf && unicode::is_grapheme_extend(cp)))
        return kNeverShown;
    switch (category) {
    case GeneralCategory::Cf:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp:
    case GeneralCategory::Cn:
    case GeneralCategory::Cs: return kStandIn;
    default: break;
    }
    if (unicode::is_regional_indicator(cp) || unicode::age(cp) > kTerminalUnicodeVersion) return kStandIn;
    if (category == GeneralCategory::Mn || category == GeneralCategory::Me) return 0;
    // Hangul vowels and final consonants join the syllable before them.
    if (cp >= 0x1160 && cp <= 0x11FF) return 0;
    if (unicode::is_east_asian_wide(cp)) return 2;
    return 1;
}

} // namespace

int char_width(char32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return kNeverShown;
    if (cp < 0x7F) return 1;
    // A frame writes the same few characters over and over (the box and
    // block characters above all): each takes its several table look-ups
    // once per thread, not once per cell.
    struct Known {
        char32_t cp = 0; // 0: no character (those never come here)
        int width = 0;
    };
    thread_local std::array<Known, 256> known{};
    Known& slot = known[cp & 0xFF];
    if (slot.cp != cp) slot = {cp, looked_up_width(cp)};
    return slot.width;
}

bool next_grapheme(std::string_view text, std::size_t& at, Grapheme& out)
{
    while (at < text.size()) {
        const std::size_t start = at;
        const auto lead = static_cast<unsigned char>(text[at]);
        int width;
        if (lead < 0x80) {
            ++at;
            if (!is_ascii_printable(lead)) continue;
            width = 1;
        } else {
            auto cp = next_code_point(text, at);
            width = cp ? char_width(*cp) : kStandIn;
            if (width == kStandIn) {
                // Marks after it find no base and are dropped.
                out = {kReplacement, 1};
                return true;
            }
            if (width <= 0) continue; // never shown, or a mark with no base
        }
        // The marks that follow belong to this one.
        while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) {
            std::size_t probe = at;
            auto cp = next_code_point(text, probe);
            if (!cp || char_width(*cp) != 0) break;
            at = probe;
        }
        out = {text.substr(start, at - start), width};
        return true;
    }
    return false;
}

std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    std::size_t at = 0;
    Grapheme g;
    while (at < text.size()) {
        // Plain ASCII is by far the most common text: count it without decoding.
        if (is_ascii_printable(static_cast<unsigned char>(text[at])) &&
            (at + 1 == text.size() || static_cast<unsigned char>(text[at + 1]) < 0x80)) {
            ++width;
            ++at;
            continue;
        }
        if (!next_grapheme(text, at, g)) break;
        width += static_cast<std::size_t>(g.width);
    }
    return width;
}

std::string_view cut_to_width(std::string_view text, std::size_t columns)
{
    std::size_t width = 0;
    std::size_t at = 0;
    std::size_t end = 0;
    Grapheme g;
    while (next_grapheme(text, at, g)) {
        width += static_cast<std::size_t>(g.width);
        if (width > columns) return text.substr(0, end);
        end = at;
    }
    return text;
}

std::string_view cut_to_bytes(std::string_view text, std::size_t bytes)
{
    if (bytes >= text.size()) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

} // namespace velto::term
