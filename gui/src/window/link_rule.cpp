#include "window/link_rule.hpp"

#include <regex>

#include "core/unicode.hpp"
#include "core/unicode_properties.hpp"

namespace velto::gui {

// The standard library's regular expressions see bytes and ASCII classes
// only, so they are run over a shadow of the address that keeps what the
// rule can tell apart (see link_rule_shadow).
struct LinkRule::Compiled {
    std::optional<std::regex> regex;
};

LinkRule::LinkRule(const std::string& pattern) : compiled_(std::make_unique<Compiled>())
{
    try {
        compiled_->regex.emplace(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        compiled_->regex.reset();
    }
}

LinkRule::~LinkRule() = default;

bool LinkRule::allows(std::string_view url) const
{
    if (!compiled_->regex) return false;
    const std::optional<std::string> shadow = link_rule_shadow(url);
    return shadow && std::regex_search(*shadow, *compiled_->regex, std::regex_constants::match_continuous);
}

std::optional<std::string> link_rule_shadow(std::string_view url)
{
    if (!is_valid_utf8(url)) return std::nullopt;
    std::string shadow;
    shadow.reserve(url.size());
    for (std::size_t at = 0; at < url.size();) {
        const char32_t cp = next_code_point(url, at).value_or(0xFFFD);
        // Every line break a Perl-like "." stops at, ASCII and not.
        if (cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
            shadow.push_back('\n');
        } else if (cp < 0x80) {
            shadow.push_back(static_cast<char>(cp));
        } else {
            using unicode::GeneralCategory;
            const GeneralCategory category = unicode::general_category(cp);
            const bool word =
                category <= GeneralCategory::Lo || (category >= GeneralCategory::Nd && category <= GeneralCategory::No);
            shadow.push_back(word ? 'a' : '\x01');
        }
    }
    return shadow;
}

} // namespace velto::gui
