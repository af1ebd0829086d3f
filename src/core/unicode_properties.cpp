#include "core/unicode_properties.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velto::unicode {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

struct CategoryRange {
    char32_t first;
    char32_t last;
    GeneralCategory category;
};

struct AgeRange {
    char32_t first;
    char32_t last;
    std::uint16_t version;
};

struct CaseMapping {
    char32_t from;
    std::uint8_t length;
    char32_t to[3];
};

#include "unicode_tables.inc"

template <typename Row>
const Row* find_range(std::span<const Row> rows, char32_t cp)
{
    auto it = std::upper_bound(rows.begin(), rows.end(), cp, [](char32_t c, const Row& r) { return c < r.first; });
    if (it == rows.begin()) return nullptr;
    --it;
    return cp <= it->last ? &*it : nullptr;
}

bool in(std::span<const CodePointRange> set, char32_t cp) { return find_range(set, cp) != nullptr; }

std::u32string_view mapping(std::span<const CaseMapping> rows, char32_t cp)
{
    auto it =
        std::lower_bound(rows.begin(), rows.end(), cp, [](const CaseMapping& m, char32_t c) { return m.from < c; });
    if (it == rows.end() || it->from != cp) return {};
    return {it->to, it->length};
}

} // namespace

GeneralCategory general_category(char32_t cp)
{
    const CategoryRange* row = find_range(std::span<const CategoryRange>(kCategories), cp);
    return row ? row->category : GeneralCategory::Cn;
}

bool is_east_asian_wide(char32_t cp) { return in(kEastAsianWide, cp); }
bool is_white_space(char32_t cp) { return in(kWhiteSpace, cp); }
bool is_cased(char32_t cp) { return in(kCased, cp); }
bool is_case_ignorable(char32_t cp) { return in(kCaseIgnorable, cp); }
bool is_grapheme_extend(char32_t cp) { return in(kGraphemeExtend, cp); }
bool is_variation_selector(char32_t cp) { return in(kVariationSelector, cp); }
bool is_regional_indicator(char32_t cp) { return in(kRegionalIndicator, cp); }
bool is_emoji_modifier(char32_t cp) { return in(kEmojiModifier, cp); }

std::uint16_t age(char32_t cp)
{
    const AgeRange* row = find_range(std::span<const AgeRange>(kAges), cp);
    return row ? row->version : 0;
}

std::u32string_view upper_mapping(char32_t cp) { return mapping(kUpperMappings, cp); }
std::u32string_view lower_mapping(char32_t cp) { return mapping(kLowerMappings, cp); }

} // namespace velto::unicode
