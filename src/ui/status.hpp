#pragma once
// The last row: the key legend and the refresh interval.
#include <cstdint>

#include "term/buffer.hpp"

namespace velto::ui {

void draw_status_bar(term::Buffer& buffer, term::Rect area, std::uint64_t refresh_ms);

} // namespace velto::ui
