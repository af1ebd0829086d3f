#pragma once
// The one request of the hardware-monitor client: GET <url>/data.json.

#include <chrono>
#include <cstddef>
#include <string>

#include "core/error.hpp"
#include "data/hardware_monitor_tree.hpp"

namespace velto {

inline constexpr std::chrono::milliseconds kLhmTimeout{2000};
// A longer body is a read failure; the transfer stops as soon as it passes this.
inline constexpr std::size_t kLhmMaxBodyBytes = std::size_t{10} * 1024 * 1024;

// The configured address without its trailing slashes, followed by "/data.json".
std::string lhm_request_url(const std::string& configured_url);

// The reply body as text (invalid UTF-8 replaced). Errors carry
// "Failed to connect to LHM at {}" (transport failure, time-out before the
// reply's head, status 400 or higher) or "Failed to read LHM response body".
Result<std::string> fetch_lhm_body(const std::string& request_url, std::size_t max_body = kLhmMaxBodyBytes);

// The body read as one tree; a document fault carries
// "Failed to parse LHM JSON response".
Result<LhmNode> fetch_lhm_tree(const std::string& configured_url, std::size_t max_body = kLhmMaxBodyBytes);

} // namespace velto
