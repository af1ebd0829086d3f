#pragma once
// The read-only configuration from velto.toml.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {

class Value;

struct GeneralConfig {
    std::uint64_t refresh_ms = 500;
    std::uint64_t history_len = 60;
};

struct DisplayConfig {
    bool show_temps = true;
    bool show_power = true;
    std::uint64_t process_count = 10;
};

std::vector<std::string> default_known_ai_processes();
std::vector<std::string> default_dev_processes();

// Each name's full Unicode lower-case form, same order.
std::vector<std::string> lowercase_names(const std::vector<std::string>& names);

struct AiConfig {
    double vram_threshold_gb = 1.0;
    std::vector<std::string> known_ai_processes = default_known_ai_processes();
    // Derived, never read from the file.
    std::vector<std::string> known_ai_processes_lower = lowercase_names(known_ai_processes);
};

struct LhmConfig {
    std::string url = "http://localhost:8085";
};

struct CategoriesConfig {
    std::vector<std::string> dev_processes = default_dev_processes();
    std::vector<std::string> watch_processes;
    std::vector<std::uint32_t> watch_pids;
    // Derived, never read from the file.
    std::vector<std::string> dev_processes_lower = lowercase_names(dev_processes);
    std::vector<std::string> watch_processes_lower;
};

// No build posts to a service we do not run: the default host is reserved
// and never resolves.
inline constexpr const char* kDefaultTelemetryEndpoint = "https://telemetry.velto.invalid/api/v1/events";

struct TelemetryConfig {
    bool enabled = false;
    std::string endpoint = kDefaultTelemetryEndpoint;
    std::uint64_t flush_interval_secs = 60;
};

struct PluginConfig {
    std::string name;    // required
    std::string command; // required
    std::vector<std::string> args;
    bool enabled = true;
    std::uint64_t timeout_ms = 2000;

    bool operator==(const PluginConfig&) const = default;
};

struct Config {
    GeneralConfig general;
    DisplayConfig display;
    AiConfig ai;
    LhmConfig lhm;
    CategoriesConfig categories;
    TelemetryConfig telemetry;
    std::vector<PluginConfig> plugins;
};

// Reads a Config from the text of a TOML document (no derived lists filled).
Result<Config> parse_config(std::string_view toml_text);

// Finds, reads and parses velto.toml: the explicit path alone when given
// (a file that cannot be read there is an error), else ./velto.toml, then
// velto/velto.toml in the roaming application-data folder, where no file
// gives the defaults. A value of the wrong type names its key and line.
// Derived lists are rebuilt.
Result<Config> load_config(const std::optional<std::filesystem::path>& explicit_path);

// For a program that carries on without its configuration: a velto.toml that
// cannot be read gives the defaults, an Error line with the cause, and the
// notice to show the user.
struct LoadedConfig {
    Config config;
    std::optional<std::string> notice;
};
LoadedConfig load_config_or_defaults();

} // namespace velto
