#pragma once
// Opening links and files with the system's handler.

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "window/link_rule.hpp"

namespace velto::gui {

// Refused (nothing opened) unless the rule allows the address.
Status open_link(const LinkRule& rule, const std::string& url);

// A local file, by its file: address (with "#fragment" when one is given);
// a missing file, or one no program opens, is an error that names it.
Status open_file(const std::filesystem::path& file, const std::string& fragment);

} // namespace velto::gui
