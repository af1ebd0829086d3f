/*
 * Flattens a JSON value into the dotted key paths it holds and builds the list of paths a snapshot
 * line is expected to have, so a test can compare the two vectors directly. collect walks the
 * value recursively and key_paths starts it with an empty prefix. expected_snapshot_key_paths
 * fixes the order by hand and reads the given snapshot only to see which lists are non-empty.
 */
#include "support/snapshot_shape.hpp"

#include <algorithm>

namespace velto::test {
namespace {

// Walks depth-first, appending each new path in order of appearance; the linear search keeps each
// path once. Example: {"a":[{"b":1},{"b":2}]} yields "a", then "a[].b" once.
void collect(const nlohmann::ordered_json& value, const std::string& prefix, std::vector<std::string>& paths)
{
    if (value.is_object()) {
        for (const auto& item : value.items()) {
            const std::string path = prefix.empty() ? item.key() : prefix + "." + item.key();
            if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
            collect(item.value(), path, paths);
        }
    } else if (value.is_array()) {
        // Array elements add no path of their own: they only extend the prefix with "[]". Scalars
        // add nothing.
        for (const auto& element : value) collect(element, prefix + "[]", paths);
    }
}

} // namespace

std::vector<std::string> key_paths(const nlohmann::ordered_json& value)
{
    std::vector<std::string> paths;
    collect(value, "", paths);
    return paths;
}

std::vector<std::string> expected_snapshot_key_paths(const nlohmann::ordered_json& snapshot)
{
    // True only when the pointer exists and names a non-empty array; a missing or empty list keeps
    // just its own key, as collect finds no elements to descend into.
    auto listed = [&](const char* pointer) {
        const auto at = nlohmann::ordered_json::json_pointer(pointer);
        return snapshot.contains(at) && snapshot.at(at).is_array() && !snapshot.at(at).empty();
    };
    std::vector<std::string> paths = {"cpu",
                                      "cpu.name",
                                      "cpu.total_load",
                                      "cpu.per_core_load",
                                      "cpu.temperature",
                                      "cpu.power",
                                      "memory",
                                      "memory.used_percent",
                                      "memory.used_gb",
                                      "memory.total_gb",
                                      "memory.swap_used_percent",
                                      "gpus"};
    if (listed("/gpus")) {
        for (const char* key : {"name", "utilization", "vram_used_mb", "vram_total_mb", "temperature", "power_watts"})
            paths.push_back(std::string("gpus[].") + key);
    }
    // Keys are appended in the order the snapshot prints them, so this sequence must match that
    // order exactly.
    paths.insert(paths.end(), {"network", "network.interfaces"});
    if (listed("/network/interfaces")) {
        for (const char* key : {"name", "rx_bytes_per_sec", "tx_bytes_per_sec"})
            paths.push_back(std::string("network.interfaces[].") + key);
    }
    paths.insert(paths.end(), {"disk", "disk.devices"});
    if (listed("/disk/devices")) {
        for (const char* key : {"name", "read_bytes_per_sec", "write_bytes_per_sec"})
            paths.push_back(std::string("disk.devices[].") + key);
    }
    paths.insert(paths.end(), {"disk.total_read_bytes_per_sec", "disk.total_write_bytes_per_sec", "processes"});
    if (listed("/processes")) {
        for (const char* key :
             {"pid", "name", "cpu_percent", "memory_bytes", "vram_bytes", "is_ai_workload", "ai_state", "category"})
            paths.push_back(std::string("processes[].") + key);
    }
    // These three keys always close the line, after the processes list.
    paths.insert(paths.end(), {"nvml_available", "lhm_connected", "hostname"});
    return paths;
}

} // namespace velto::test
