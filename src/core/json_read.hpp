#pragma once
// Strict JSON reading into a Value tree: one document, no byte-order mark,
// nesting capped, numbers that do not fit a double rejected.

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "core/value.hpp"

namespace velto {

inline constexpr std::size_t kDefaultJsonDepthLimit = 64;

Result<Value> parse_json(std::string_view text, std::size_t depth_limit = kDefaultJsonDepthLimit);

} // namespace velto
