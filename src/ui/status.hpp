#pragma once
// The last row: the key legend (or a message in its place) and the refresh
// interval.
#include <cstdint>
#include <string_view>

#include "term/buffer.hpp"

namespace velto::ui {

// A non-empty `message` (the outcome of the last action, on a screen without
// a place of its own for it) stands where the legend does.
void draw_status_bar(term::Buffer& buffer, term::Rect area, std::uint64_t refresh_ms, std::string_view message = {});

} // namespace velto::ui
