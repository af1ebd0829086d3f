/*
 * Finds per-user folders from the XDG base directory variables, falling back to folders under
 * HOME, and finds the running program's path through /proc/self/exe.
 */
#include "platform/paths.hpp"

#include <cstdlib>

namespace velto::platform {
namespace {

std::optional<std::filesystem::path> absolute_env_path(const char* name)
{
    const char* value = std::getenv(name);
    // Unset, empty and relative values all count as absent; for example XDG_STATE_HOME=state with
    // HOME=/home/u gives /home/u/.local/state.
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

} // namespace

std::optional<std::filesystem::path> roaming_app_data_dir()
{
    if (auto xdg = absolute_env_path("XDG_CONFIG_HOME")) return xdg;
    if (auto home = absolute_env_path("HOME")) return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> user_state_dir()
{
    if (auto xdg = absolute_env_path("XDG_STATE_HOME")) return xdg;
    if (auto home = absolute_env_path("HOME")) return *home / ".local/state";
    return std::nullopt;
}

std::string user_state_dir_unresolved() { return "neither XDG_STATE_HOME nor HOME is an absolute path"; }

std::optional<std::filesystem::path> user_profile_dir() { return absolute_env_path("HOME"); }

std::optional<std::filesystem::path> executable_path()
{
    std::error_code ec;
    // The link is read once, not resolved further; any failure to read it gives nothing.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self;
}

} // namespace velto::platform
