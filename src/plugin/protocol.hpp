#pragma once
// The plugin protocol: one compact JSON object per line each way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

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

struct PluginManifest {
    std::string name; // required
    std::string version;
    std::string description;
    std::string author;

    bool operator==(const PluginManifest&) const = default;
};

struct PanelEntry {
    std::string key;   // required
    std::string value; // required
    std::string style = "normal";

    bool operator==(const PanelEntry&) const = default;
};

struct Panel {
    std::string id;    // required
    std::string label; // required
    std::vector<PanelEntry> content;

    bool operator==(const Panel&) const = default;
};

struct Metric {
    std::string id;    // required
    std::string label; // required
    double value = 0;  // required
    std::string unit;

    bool operator==(const Metric&) const = default;
};

struct ProcessAnnotation {
    std::uint32_t pid = 0; // required
    std::optional<std::string> label;
    std::optional<std::string> category;
    std::optional<std::string> ai_state;

    bool operator==(const ProcessAnnotation&) const = default;
};

struct PollResponse {
    std::string status;
    std::optional<PluginManifest> manifest;
    std::vector<Panel> panels;
    std::vector<ProcessAnnotation> process_annotations;
    std::vector<Metric> metrics;

    bool operator==(const PollResponse&) const = default;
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
