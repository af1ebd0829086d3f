#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// A plugin's text as a log line or a message may quote it: control
// characters escaped (so a reply cannot drive the terminal the log lands
// on), and so are format characters such as the bidirectional controls and
// the line and paragraph separators (so it cannot reorder or break the text
// around it; "\u{202e}"), and at most
// `max_bytes` of it, cut at a character boundary and marked with the
// full length when cut.
std::string log_excerpt(std::string_view text, std::size_t max_bytes = 160);

} // namespace velto
