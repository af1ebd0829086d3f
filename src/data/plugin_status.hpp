#pragma once
// What a snapshot carries about each plugin: its state and its last reply
// that parsed, as the plugin protocol reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto {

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

// A plugin's reply to a poll.
struct PollResponse {
    std::string status;
    std::optional<PluginManifest> manifest;
    std::vector<Panel> panels;
    std::vector<ProcessAnnotation> process_annotations;
    std::vector<Metric> metrics;

    bool operator==(const PollResponse&) const = default;
};

enum class PluginState { Starting, Running, Unhealthy, Crashed };

// What a snapshot carries about one plugin.
struct PluginStatus {
    std::string name;                     // configured name
    std::string display_name;             // first manifest's name once known, else `name`
    std::optional<PollResponse> response; // last reply that parsed
    PluginState state = PluginState::Starting;
    // Its replies take longer than a sampling cycle: the poll under way has
    // lasted a whole cycle, or the last one did. The snapshot went out
    // without waiting for it; `response` is what it answered before.
    bool slow = false;

    bool operator==(const PluginStatus&) const = default;
};

} // namespace velto
