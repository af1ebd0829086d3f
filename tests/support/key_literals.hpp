#pragma once

#include <cstdint>

#include "term/key.hpp"

// Short spellings of the keys the decoders' and the key bindings' tests expect.
namespace velto::test {

inline term::Key ch(char32_t c, std::uint8_t mods = term::ModNone) { return {term::KeyCode::Char, c, mods}; }
inline term::Key key(term::KeyCode code, std::uint8_t mods = term::ModNone) { return {code, 0, mods}; }
inline term::Key fn(char32_t n, std::uint8_t mods = term::ModNone) { return {term::KeyCode::Function, n, mods}; }
// A character of pasted text.
inline term::Key pasted(char32_t c) { return {term::KeyCode::Char, c, term::ModNone, true}; }

} // namespace velto::test
