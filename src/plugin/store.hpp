#pragma once
// The managed plugin registry: plugins.toml and the plugins folder beside
// it in the per-user folder. Nothing is kept in memory: every operation
// reads the file afresh and every change rewrites it whole.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "core/error.hpp"
#include "platform/file_lock.hpp"

namespace velto {

struct PluginStorePaths {
    std::filesystem::path base_dir;     // <roaming>/velto
    std::filesystem::path plugins_dir;  // base_dir/plugins: installed executables
    std::filesystem::path plugins_file; // base_dir/plugins.toml
};

// One installed plugin as plugins.toml lists it.
struct ManagedPluginEntry {
    std::string name;    // required
    std::string command; // required; a bare file name inside plugins_dir when installed by us
    std::vector<std::string> args;
    bool enabled = true;
    std::uint64_t timeout_ms = 2000;
    std::string description;
    std::string version;
    std::string author;

    bool operator==(const ManagedPluginEntry&) const = default;
};

// One installed plugin as the front ends show it.
struct PluginListEntry {
    std::string name;
    std::filesystem::path binary_path; // plugins_dir joined with the entry's command
    std::string description;
    std::string version;
    std::string author;
    std::vector<std::string> args;
    bool enabled = true;

    bool operator==(const PluginListEntry&) const = default;
};

PluginListEntry plugin_list_entry(const ManagedPluginEntry& entry, const std::filesystem::path& plugins_dir);

// How paths appear in messages.
std::string display_path(const std::filesystem::path& path);

// Resolves the per-user folder and creates plugins_dir (with its parents).
// Errors: "could not resolve user config dir"; "failed to create {}".
Result<PluginStorePaths> plugin_store_paths();
// The same paths without creating anything, for reading the registry only.
Result<PluginStorePaths> plugin_store_location();
// The same under an explicit base folder (the per-user `velto` folder).
Result<PluginStorePaths> plugin_store_paths_in(const std::filesystem::path& base_dir);

// The entries in file order; a file whose metadata cannot be queried is an
// empty list. Errors: "read {}" and "parse {}" over their causes.
Result<std::vector<ManagedPluginEntry>> load_managed_plugins(const std::filesystem::path& plugins_file);

// Held by every read-change-write of plugins.toml from its read to its
// write, so changes made at the same moment (two commands, both programs)
// all land instead of the last rewrite winning. Waits for the holder.
// Error: "lock {}" (the folder that holds the file).
Result<platform::FileLock> lock_plugin_registry(const std::filesystem::path& plugins_file);

// Replaces the whole file (through a temporary file and a rename).
// Errors: "serialize plugins.toml"; "write {}".
Status save_plugins_toml(const std::filesystem::path& plugins_file, const std::vector<ManagedPluginEntry>& entries);

// Sets `enabled` on the first entry of that exact name and saves, also when
// nothing changes. Error: "no managed plugin named '{}'".
Status set_plugin_enabled(const std::filesystem::path& plugins_file, std::string_view name, bool enabled);

// Takes the first entry of that exact name out, saves, then deletes its
// executable: only a file directly inside plugins_dir, and only when no
// remaining entry still runs it. On Windows, where a running program's file
// cannot be deleted, the delete is tried again for a few seconds while the
// running programs, seeing the new plugins.toml, stop the plugin. A file
// that stays is an error that says so (the entry is gone all the same).
Status remove_plugin(const PluginStorePaths& paths, std::string_view name);

// The registry as plugin configurations, disabled entries included; an
// unreadable registry is logged and gives none.
std::vector<PluginConfig> managed_plugin_configs(const std::filesystem::path& plugins_file);

} // namespace velto
