// The tables generated from the Unicode data files give ICU's answers: on
// every code point, and on generated mixed texts through the public functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include "core/unicode.hpp"
#include "term/text_width.hpp"

namespace velto {
namespace {

using term::kNeverShown;
using term::kStandIn;

constexpr char32_t kLastCodePoint = 0x10FFFF;

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

std::string utf8(char32_t cp)
{
    std::string out;
    append_utf8(out, cp);
    return out;
}

std::string hex(std::string_view text)
{
    std::string out;
    char byte[4];
    for (const char c : text) {
        std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
        out += byte;
    }
    return out;
}

std::string code_point_name(char32_t cp)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// ---- What ICU says ----

int icu_char_width(char32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return kNeverShown;
    if (cp < 0x7F) return 1;
    if (cp == 0x00AD) return 1;
    const auto c = static_cast<UChar32>(cp);
    const auto type = u_charType(c);
    if (cp == 0x200D || u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR) ||
        u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) ||
        (type == U_FORMAT_CHAR && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)))
        return kNeverShown;
    switch (type) {
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_UNASSIGNED:
    case U_SURROGATE: return kStandIn;
    default: break;
    }
    UVersionInfo age;
    u_charAge(c, age);
    const int version = age[0] << 8 | age[1];
    if (u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR) || version > term::kTerminalUnicodeVersion) return kStandIn;
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK) return 0;
    if (cp >= 0x1160 && cp <= 0x11FF) return 0;
    const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

icu::UnicodeString icu_text(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string icu_lower(std::string_view text)
{
    std::string out;
    icu_text(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string icu_upper(std::string_view text)
{
    std::string out;
    icu_text(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string_view icu_trim(std::string_view text)
{
    // Code point by code point from both ends, as ICU sees the text.
    const icu::UnicodeString unicode = icu_text(text);
    int32_t begin = 0, end = unicode.length();
    while (begin < end && u_isUWhiteSpace(unicode.char32At(begin))) begin = unicode.moveIndex32(begin, 1);
    while (end > begin && u_isUWhiteSpace(unicode.char32At(unicode.moveIndex32(end, -1))))
        end = unicode.moveIndex32(end, -1);
    std::string head, kept;
    unicode.tempSubString(0, begin).toUTF8String(head);
    unicode.tempSubString(begin, end - begin).toUTF8String(kept);
    // Only well-formed texts reach here, so ICU's UTF-8 maps back onto the bytes.
    return text.substr(head.size(), kept.size());
}

// The display characters of a text as the header describes them, with ICU's
// widths: a base and the marks after it; what is never shown ends a
// character; ill-formed bytes and stand-ins as one U+FFFD column that takes
// no marks; marks with no base dropped.
std::vector<std::pair<std::string, int>> icu_graphemes(std::string_view text)
{
    std::vector<std::pair<std::string, int>> out;
    bool takes_marks = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const auto cp = next_code_point(text, at);
        const int width = cp ? icu_char_width(*cp) : kStandIn;
        if (width == 0) {
            if (takes_marks) out.back().first += text.substr(start, at - start);
            continue;
        }
        takes_marks = width > 0;
        if (width == kStandIn) out.emplace_back("\uFFFD", 1);
        if (width > 0) out.emplace_back(std::string(text.substr(start, at - start)), width);
    }
    return out;
}

TEST(UnicodeIcu, DataVersionsMatch)
{
    // The generated tables come from Debian's unicode-data; a different
    // Unicode version in ICU would make every comparison below meaningless.
    EXPECT_STREQ(U_UNICODE_VERSION, VELTO_UNICODE_DATA_VERSION);
}

TEST(UnicodeIcu, EveryCodePoint)
{
    std::vector<std::string> mismatches;
    auto differs = [&](const char* what, char32_t cp, const std::string& ours, const std::string& icu) {
        if (ours != icu && mismatches.size() < 40)
            mismatches.push_back(code_point_name(cp) + " " + what + ": " + hex(ours) + " instead of " + hex(icu));
    };
    for (char32_t cp = 0; cp <= kLastCodePoint + 2; ++cp) {
        differs("width", cp, std::to_string(term::char_width(cp)), std::to_string(icu_char_width(cp)));
        if (is_surrogate(cp) || cp > kLastCodePoint) continue;
        const std::string c = utf8(cp);
        differs("upper", cp, to_upper_full(c), icu_upper(c));
        differs("lower", cp, to_lower_full(c), icu_lower(c));
        const std::string padded = c + "x" + c;
        differs("trim", cp, std::string(trim_white_space(padded)),
                std::string(u_isUWhiteSpace(static_cast<UChar32>(cp)) ? "x" : padded));
        // Final_Sigma looks past case-ignorable code points to a cased one.
        for (const std::string& text : {"a\u03A3" + c, "a\u03A3" + c + "b", c + "\u03A3", "a" + c + "\u03A3"})
            differs("lower beside a sigma", cp, to_lower_full(text), icu_lower(text));
    }
    for (const std::string& m : mismatches) ADD_FAILURE() << m;
}

// Pieces that the case mappings and widths treat specially, put together at random.
const std::vector<std::string>& pieces()
{
    static const std::vector<std::string> all = {
        "a", "Z", "x1", " ", "\t", "\n", "\x1b", "\x7f",                    // ASCII, controls
        "\u03A3", "\u03C3", "\u03C2", "\u039F\u0394\u039F\u03A3", "\u0391", // Greek sigma and friends
        "\u00DF", "\u1E9E", "stra\u00DF", "\uFB00", "\u0149", "\u0390",     // ß, ligatures, growing uppers
        "\u0130", "\u0131", "i\u0307", "I", "\u01C5", "\u1F88", "\u0587",   // dotted i, titlecase, Armenian
        "\u0301", "\u0308", "\u0345", "\u20DD", "\u0483\u0488",             // combining and enclosing marks
        "\u200D", "\u200C", "\uFE0F", "\u00AD", "\u2019", "'", ".", ":",    // joiners, case-ignorable marks
        "\U0001F469\u200D\U0001F4BB", "\U0001F44D\U0001F3FD", "\U0001F1E9\U0001F1EA", "\u2764\uFE0F", "\u4E2D\u6587",
        "\u3000", "\uFF21", "\uFF41", "\U00020000", "\u1100\u1161\u11A8", "\uAC00",     // CJK, Hangul
        "\u00A0", "\u2028", "\u2029", "\u202E", "\u200B", "\u0085", "\u1680", "\u3000", // spaces, separators
        "\u0378", "\U000E0001", "\U0010FFFD", "\uFFFD", "\u0640", "\u02B0", // unassigned, tags, PUA, modifiers
        "\U0001F3F4\U000E0067\U000E0062\U000E007F", "\U0001FAE8", "\U0001F972", "\U0001F3FB", "1\uFE0F\u20E3", // tag
        // sequence, characters of Unicode 15 and 13, a skin tone alone, a keycap
        "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\x80", "\xFF", // ill-formed
    };
    return all;
}

TEST(UnicodeIcu, MixedTexts)
{
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1), length(1, 12);
    int failures = 0;
    for (int n = 0; n < 60000 && failures < 40; ++n) {
        std::string text;
        for (std::size_t k = length(random); k > 0; --k) text += pieces()[pick(random)];
        const std::string shown = hex(text);

        auto counted = [&](bool ok) {
            failures += ok ? 0 : 1;
            return ok;
        };
        EXPECT_TRUE(counted(to_upper_full(text) == icu_upper(text))) << shown;
        EXPECT_TRUE(counted(to_lower_full(text) == icu_lower(text))) << shown;
        if (is_valid_utf8(text)) {
            EXPECT_TRUE(counted(trim_white_space(text) == icu_trim(text))) << shown;
        }

        const auto expected = icu_graphemes(text);
        std::vector<std::pair<std::string, int>> graphemes;
        std::size_t at = 0;
        for (term::Grapheme g; term::next_grapheme(text, at, g);) graphemes.emplace_back(std::string(g.text), g.width);
        EXPECT_TRUE(counted(graphemes == expected)) << shown;

        std::size_t columns = 0;
        for (const auto& [bytes, width] : expected) columns += static_cast<std::size_t>(width);
        EXPECT_TRUE(counted(term::display_width(text) == columns)) << shown;
        // Cut at every budget: as many whole characters as fit.
        for (std::size_t budget = 0; budget <= columns; ++budget) {
            std::size_t fits = 0, used = 0;
            while (fits < expected.size() && used + static_cast<std::size_t>(expected[fits].second) <= budget)
                used += static_cast<std::size_t>(expected[fits++].second);
            EXPECT_TRUE(counted(term::display_width(term::cut_to_width(text, budget)) == used))
                << shown << " in " << budget;
        }
    }
}

} // namespace
} // namespace velto
