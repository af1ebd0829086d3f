#include "window/link_rule.hpp"

#include <glib.h>

namespace velto::gui {

// GLib's regular expressions: Perl-compatible, with \w taking Unicode word
// characters, as the manifest's pattern is written for.
struct LinkRule::Compiled {
    GRegex* regex = nullptr;
};

LinkRule::LinkRule(const std::string& pattern) : compiled_(std::make_unique<Compiled>())
{
    compiled_->regex = g_regex_new(pattern.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr);
}

LinkRule::~LinkRule()
{
    if (compiled_->regex) g_regex_unref(compiled_->regex);
}

bool LinkRule::allows(std::string_view url) const
{
    if (!compiled_->regex || !g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return false;
    return g_regex_match_full(compiled_->regex, url.data(), static_cast<gssize>(url.size()), 0, G_REGEX_MATCH_DEFAULT,
                              nullptr, nullptr);
}

} // namespace velto::gui
