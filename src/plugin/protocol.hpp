#pragma once
// The plugin protocol: one compact JSON object per line each way. The
// reply's records belong to the snapshot (data/plugin_status.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "data/plugin_status.hpp"

namespace velto {

struct PollProcess {
    std::uint32_t pid = 0;
    std::string name;
    std::optional<std::uint64_t> vram_bytes;
};

struct PollRequest {
    std::uint64_t timestamp_ms = 0;
    std::vector<PollProcess> processes;
};

// The request line: compact JSON and a line feed.
std::string encode_poll_request(const PollRequest& request);

// The fixed poll sent once to a newly installed plugin, line feed included.
inline constexpr std::string_view kInstallProbeLine = "{\"type\":\"poll\",\"timestamp_ms\":0,\"processes\":[]}\n";
// Sent to every running plugin before the plugin list is rebuilt.
inline constexpr std::string_view kShutdownLine = "{\"type\":\"shutdown\"}\n";

// Reads one reply line (line end attached). Strict: see the reading rules.
Result<PollResponse> parse_poll_response(std::string_view line);

} // namespace velto
