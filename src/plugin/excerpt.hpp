#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// A plugin's text as a log line may quote it: control characters escaped
// (so a reply cannot drive the terminal the log lands on), and at most
// `max_bytes` of it, cut at a character boundary and marked with the
// full length when cut.
std::string log_excerpt(std::string_view text, std::size_t max_bytes = 160);

} // namespace velto
