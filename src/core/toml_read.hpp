#pragma once
// TOML 1.0 documents read into a Value tree (the top level is always a table).

#include <string_view>

#include "core/error.hpp"
#include "core/value.hpp"

namespace velto {

// Syntax errors, duplicate keys included, carry the reader's line and column.
Result<Value> parse_toml(std::string_view text);

} // namespace velto
