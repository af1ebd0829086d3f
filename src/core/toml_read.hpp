#pragma once
// TOML 1.0 documents read into a Value tree (the top level is always a table).

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "core/value.hpp"

namespace velto {

// How deep tables and arrays may nest: table headers and dotted keys count a
// level per component, arrays and inline tables one each. Our files need
// five at most; a deeper text is refused before the TOML library sees it,
// since the library (and any tree walk) recurses once per level.
inline constexpr std::size_t kTomlDepthLimit = 64;

// Syntax errors, duplicate keys and over-deep nesting included, carry the
// line and column where the reader stopped.
Result<Value> parse_toml(std::string_view text);

} // namespace velto
