#pragma once
// Pieces for writing TOML by hand: our files are written line by line in a
// fixed key order, which the TOML library's writer (it sorts keys) cannot do.

#include <string>
#include <string_view>
#include <vector>

namespace velto {

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string toml_quote(std::string_view text);

// An inline array of basic strings: ["a", "b"].
std::string toml_string_array(const std::vector<std::string>& items);

} // namespace velto
