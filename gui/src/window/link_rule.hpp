#pragma once
// The manifest's rule for the addresses the program hands to the system's
// handler: web, mail and phone addresses only.

#include <memory>
#include <string>
#include <string_view>

namespace velto::gui {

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

} // namespace velto::gui
