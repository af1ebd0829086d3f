#pragma once
// Turning one frame into the next on a real terminal: only the cells that
// differ are written, the cursor moves only where the next changed cell is
// not where the last write left it, and colour and bold sequences are
// emitted only when they change.
#include <string>

#include "term/buffer.hpp"

namespace velto::term {

// Appends to `out` the bytes that turn a screen showing `before` into one
// showing `after`. Both buffers have the same size. Nothing is appended when
// they look the same. The colour state is not assumed from earlier frames:
// the first cell written sets it in full.
void render_diff(const Buffer& before, const Buffer& after, std::string& out);

} // namespace velto::term
