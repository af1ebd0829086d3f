#pragma once
// The text form of plugins.toml, both ways.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "plugin/store.hpp"

namespace velto {

// The two comment lines, an empty line, then one [[plugins]] table per
// entry followed by an empty line. Fails only on text that is not UTF-8,
// which would make the file unreadable for every later load.
Result<std::string> render_plugins_toml(const std::vector<ManagedPluginEntry>& entries);

// A TOML string as the registry writes it: a literal string for text with a
// backslash that a literal string can hold, a basic string otherwise;
// three-quote forms for text with a line feed.
std::string toml_string(std::string_view text);

// Reads the document's `plugins` list; the reader's message on failure.
Result<std::vector<ManagedPluginEntry>> parse_plugins_toml(std::string_view text);

} // namespace velto
