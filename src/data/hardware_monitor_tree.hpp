#pragma once
// The hardware-monitor server's sensor tree and the readings taken from it.
// Pure functions: no network here (see hardware_monitor_fetch.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "data/snapshot.hpp"

namespace velto {

// One node: a device, a group of sensors or a sensor with its reading.
struct LhmNode {
    std::int64_t id = 0;
    std::string text;
    std::vector<LhmNode> children;
    std::optional<std::string> min;
    std::optional<std::string> max;
    std::optional<std::string> value;
    std::optional<std::string> image_url;
};

// Objects and arrays inside one another, counted together; each tree level
// takes two. Keeps a hostile document from exhausting the stack.
inline constexpr std::size_t kLhmJsonDepthLimit = 127;

// Reads one whole document strictly: any fault anywhere fails it all.
Result<LhmNode> parse_lhm_tree(std::string_view json_text);

// The devices the server reports: the children of the root's first child.
const std::vector<LhmNode>& lhm_hardware_nodes(const LhmNode& root);

// First node whose caption contains `word`, both lower-cased in full Unicode.
const LhmNode* find_child(const std::vector<LhmNode>& nodes, std::string_view word);

// "45,3 °C" -> 45.3; none for text that holds no number.
std::optional<float> parse_sensor_value(std::string_view text);

struct LhmCpuReadings {
    std::optional<float> temperature;
    std::optional<float> power;
};
LhmCpuReadings lhm_cpu_readings(const std::vector<LhmNode>& hardware);

// One entry per graphics node, in the server's order.
std::vector<GpuStats> lhm_gpus(const std::vector<LhmNode>& hardware);

} // namespace velto
