#pragma once
// Opening links and files with the system's handler.

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "link_rule.hpp"

namespace velto::gui {

// Refused (nothing opened) unless the rule allows the address.
Status open_link(const LinkRule& rule, const std::string& url);

// A local file, by its file: address; a missing file is an error.
Status open_file(const std::filesystem::path& file);

} // namespace velto::gui
