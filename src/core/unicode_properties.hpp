#pragma once
// Character properties, looked up in tables that the build generates from the
// Unicode data files (tools/unicode-tables).
#include <cstdint>
#include <string_view>

namespace velto::unicode {

enum class GeneralCategory : std::uint8_t {
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Mc,
    Me,
    Nd,
    Nl,
    No,
    Pc,
    Pd,
    Ps,
    Pe,
    Pi,
    Pf,
    Po,
    Sm,
    Sc,
    Sk,
    So,
    Zs,
    Zl,
    Zp,
    Cc,
    Cf,
    Cs,
    Co,
    Cn,
};

GeneralCategory general_category(char32_t cp);
// East_Asian_Width is Wide or Fullwidth.
bool is_east_asian_wide(char32_t cp);
bool is_white_space(char32_t cp);
bool is_cased(char32_t cp);
bool is_case_ignorable(char32_t cp);
bool is_grapheme_extend(char32_t cp);
bool is_variation_selector(char32_t cp);
bool is_regional_indicator(char32_t cp);
bool is_emoji_modifier(char32_t cp);

// The Unicode version the code point was assigned in, as 0xMMmm (12.1 is
// 0x0C01); 0 for a code point not assigned in the tables' version.
std::uint16_t age(char32_t cp);

// Full case mappings that need no context and no language: what the code
// point becomes, or nothing when it stays itself. The capital sigma's final
// form is left to the caller, who sees the text around it.
std::u32string_view upper_mapping(char32_t cp);
std::u32string_view lower_mapping(char32_t cp);

} // namespace velto::unicode
