#pragma once
// TOML 1.0 documents read into a Value tree (the top level is always a table).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/value.hpp"

namespace velto {

// How deep tables and arrays may nest: table headers and dotted keys count a
// level per component, arrays and inline tables one each. Our files need
// five at most; a deeper text is refused before the TOML library sees it,
// since the library (and any tree walk) recurses once per level.
inline constexpr std::size_t kTomlDepthLimit = 64;

// Where one key of the top-level table is defined: from the line of its key
// to the line where its value ends, and the column (from 1, in characters)
// just past the value on that line. A table (a header or dotted keys) has
// no single place.
struct TomlKeyPlace {
    std::string key;
    std::uint32_t first_line = 0;
    std::uint32_t last_line = 0;
    std::uint32_t end_column = 0;
    bool table = false;
};

// The byte-order mark a file may open with, as editors of another system save one.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The document of a file's text: what follows the one byte-order mark it may
// open with, which the TOML library skips. Lines and columns count from here,
// and whatever reads a file's TOML (the depth limit, the library, the
// settings' lines) reads this text and no other.
std::string_view toml_document(std::string_view file_text);

// Reads a file's whole text, a byte-order mark at its start included.
// Syntax errors, duplicate keys and over-deep nesting included, carry the
// line and column where the reader stopped. `places`, when given, receives
// the place of every top-level key.
Result<Value> parse_toml(std::string_view file_text, std::vector<TomlKeyPlace>* places = nullptr);

} // namespace velto
