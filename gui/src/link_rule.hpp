#pragma once
// The manifest's rule for the addresses the program hands to the system's
// handler: web, mail and phone addresses only.

#include <regex>
#include <string>
#include <string_view>

namespace velto::gui {

class LinkRule {
public:
    explicit LinkRule(const std::string& pattern) : pattern_(pattern) {}
    bool allows(std::string_view url) const { return std::regex_search(url.begin(), url.end(), pattern_); }

private:
    std::regex pattern_;
};

} // namespace velto::gui
