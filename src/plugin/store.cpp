#include "plugin/store.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "config/user_dir.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/unicode.hpp"
#include "platform/files.hpp"
#include "platform/filesystem_error.hpp"
#include "plugin/excerpt.hpp"
#include "plugin/registry_text.hpp"

namespace velto {
namespace {

const log::Logger kPluginStoreLog("plugin::store", log::Owner::Program);

Error no_plugin_named(std::string_view name) { return Error("no managed plugin named '" + std::string(name) + "'"); }

// Installation writes bare file names; anything else (an absolute path, a
// path that climbs out, a sub-folder) was written by hand and is not ours
// to delete.
bool is_bare_file_name(const std::string& command)
{
    std::filesystem::path p(command);
    return !command.empty() && p == p.filename() && p != "." && p != "..";
}

// How long a removal waits for the running programs to stop a plugin whose
// program file Windows will not delete while it runs: they notice the
// rewritten plugins.toml at their next cycle and end the plugin after its
// poll under way and a short grace.
constexpr std::chrono::milliseconds kInUseWait{6000};
constexpr std::chrono::milliseconds kInUseRetry{100};

// A file Windows keeps while a process runs it: its deletion is refused.
bool held_by_a_running_program([[maybe_unused]] const std::error_code& ec)
{
#ifdef _WIN32
    return ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy;
#else
    return false; // a running program's file can be unlinked
#endif
}

Status delete_executable(const std::vector<ManagedPluginEntry>& remaining, const ManagedPluginEntry& removed,
                         const std::filesystem::path& plugins_dir)
{
    const std::filesystem::path executable = plugins_dir / removed.command;
    if (!is_bare_file_name(removed.command)) {
        kPluginStoreLog.warn("removed entry but did not delete {}: not inside {}", display_path(executable),
                             display_path(plugins_dir));
        return {};
    }
    for (const ManagedPluginEntry& other : remaining) {
        if (other.command == removed.command) {
            kPluginStoreLog.info("removed entry but kept {}: plugin '{}' still uses it", display_path(executable),
                                 other.name);
            return {};
        }
    }
    std::error_code ec;
    auto status = std::filesystem::symlink_status(executable, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return {};
    std::string failure;
    if (status.type() == std::filesystem::file_type::directory) {
        failure = platform::folder_not_file_text();
    } else {
        const auto give_up = std::chrono::steady_clock::now() + kInUseWait;
        while (!std::filesystem::remove(executable, ec) && ec && held_by_a_running_program(ec) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(kInUseRetry);
        if (!ec) return {};
        failure = platform::filesystem_error_text(ec);
    }
    kPluginStoreLog.warn("removed entry but failed to delete {}: {}", display_path(executable), failure);
    return Error("removed plugin '" + log_excerpt(removed.name) + "' from plugins.toml, but could not delete " +
                 display_path(executable) + ": " + failure);
}

PluginStorePaths store_paths_under(const std::filesystem::path& base_dir)
{
    return {base_dir, base_dir / "plugins", base_dir / "plugins.toml"};
}

} // namespace

std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path_to_utf8(path)); }

PluginListEntry plugin_list_entry(const ManagedPluginEntry& entry, const std::filesystem::path& plugins_dir)
{
    PluginListEntry out;
    out.name = entry.name;
    out.binary_path = plugins_dir / entry.command;
    out.description = entry.description;
    out.version = entry.version;
    out.author = entry.author;
    out.args = entry.args;
    out.enabled = entry.enabled;
    return out;
}

Result<PluginStorePaths> plugin_store_paths()
{
    auto base = user_config_dir();
    if (!base) return Error("could not resolve user config dir");
    return plugin_store_paths_in(*base);
}

Result<PluginStorePaths> plugin_store_location()
{
    auto base = user_config_dir();
    if (!base) return Error("could not resolve user config dir");
    return store_paths_under(*base);
}

Result<PluginStorePaths> plugin_store_paths_in(const std::filesystem::path& base_dir)
{
    PluginStorePaths paths = store_paths_under(base_dir);
    std::error_code ec;
    std::filesystem::create_directories(paths.plugins_dir, ec);
    if (ec)
        return Error(platform::filesystem_error_text(ec))
            .context("failed to create " + display_path(paths.plugins_dir));
    return paths;
}

Result<std::vector<ManagedPluginEntry>> load_managed_plugins(const std::filesystem::path& plugins_file)
{
    if (!platform::path_exists(plugins_file)) return std::vector<ManagedPluginEntry>{};
    auto text = platform::read_file(plugins_file);
    if (!text) return std::move(text).error().context("read " + display_path(plugins_file));
    if (!is_valid_utf8(*text))
        return Error("stream did not contain valid UTF-8").context("read " + display_path(plugins_file));
    auto entries = parse_plugins_toml(*text);
    if (!entries) return std::move(entries).error().context("parse " + display_path(plugins_file));
    return entries;
}

Result<platform::FileLock> lock_plugin_registry(const std::filesystem::path& plugins_file)
{
    // The folder that holds the file, not the file: a rewrite replaces the
    // file (a new inode) and would leave a lock on the old one behind. The
    // folder needs no lock file of its own, and it is there whenever the
    // file is.
    std::filesystem::path folder = plugins_file.parent_path();
    if (folder.empty()) folder = ".";
    auto lock = platform::FileLock::acquire(folder);
    if (!lock) return std::move(lock).error().context("lock " + display_path(folder));
    return lock;
}

Status save_plugins_toml(const std::filesystem::path& plugins_file, const std::vector<ManagedPluginEntry>& entries)
{
    auto text = render_plugins_toml(entries);
    if (!text) return std::move(text).error().context("serialize plugins.toml");
    return platform::write_file_atomically(plugins_file, *text).context("write " + display_path(plugins_file));
}

// Nothing is registered where there is no registry: a change that cannot
// find its plugin then fails without locking, which would create the lock's
// file, or a file in the place of a missing folder.
bool registry_missing(const std::filesystem::path& plugins_file)
{
    std::error_code ec;
    return std::filesystem::symlink_status(plugins_file, ec).type() == std::filesystem::file_type::not_found;
}

Status set_plugin_enabled(const std::filesystem::path& plugins_file, std::string_view name, bool enabled)
{
    if (registry_missing(plugins_file)) return no_plugin_named(name);
    auto lock = lock_plugin_registry(plugins_file);
    if (!lock) return std::move(lock).error();
    auto entries = load_managed_plugins(plugins_file);
    if (!entries) return std::move(entries).error();
    for (ManagedPluginEntry& entry : *entries) {
        if (entry.name != name) continue;
        entry.enabled = enabled;
        return save_plugins_toml(plugins_file, *entries);
    }
    return no_plugin_named(name);
}

Status remove_plugin(const PluginStorePaths& paths, std::string_view name)
{
    // Held over the delete too: an install of the same file name waits, so
    // its new executable is never the one deleted here.
    if (registry_missing(paths.plugins_file)) return no_plugin_named(name);
    auto lock = lock_plugin_registry(paths.plugins_file);
    if (!lock) return std::move(lock).error();
    auto entries = load_managed_plugins(paths.plugins_file);
    if (!entries) return std::move(entries).error();
    for (auto it = entries->begin(); it != entries->end(); ++it) {
        if (it->name != name) continue;
        ManagedPluginEntry removed = std::move(*it);
        entries->erase(it);
        if (Status saved = save_plugins_toml(paths.plugins_file, *entries); !saved) return saved;
        return delete_executable(*entries, removed, paths.plugins_dir);
    }
    return no_plugin_named(name);
}

std::vector<PluginConfig> managed_plugin_configs(const std::filesystem::path& plugins_file)
{
    auto entries = load_managed_plugins(plugins_file);
    if (!entries) {
        // With its cause: "read {}" alone would not say what is wrong with the file.
        kPluginStoreLog.warn("Failed to read {}: {}", display_path(plugins_file), entries.error().full());
        return {};
    }
    std::vector<PluginConfig> configs;
    for (ManagedPluginEntry& entry : *entries) {
        PluginConfig config;
        config.name = std::move(entry.name);
        config.command = std::move(entry.command);
        config.args = std::move(entry.args);
        config.enabled = entry.enabled;
        config.timeout_ms = entry.timeout_ms;
        configs.push_back(std::move(config));
    }
    return configs;
}

} // namespace velto
