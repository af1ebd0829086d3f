#pragma once
// The manifest's rule for the addresses the program hands to the system's
// handler: web, mail and phone addresses only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::gui {

// The pattern is Perl-like and written in ASCII; it is matched against the
// address as Unicode text: \w takes any letter or number of any script (and
// "_"), "." any character but a line break, and an address that is not UTF-8
// matches nothing.
class LinkRule {
public:
    // A pattern that does not compile allows nothing.
    explicit LinkRule(const std::string& pattern);
    ~LinkRule();
    LinkRule(const LinkRule&) = delete;
    LinkRule& operator=(const LinkRule&) = delete;

    bool allows(std::string_view url) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// The address as the rule's regular expression sees it: one ASCII character
// per character of the text. ASCII stays itself, line breaks become "\n", any
// other letter or number "a", anything else "\x01". Nothing when the text is
// not UTF-8.
std::optional<std::string> link_rule_shadow(std::string_view url);

} // namespace velto::gui
