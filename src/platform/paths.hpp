#pragma once
// Per-user folders as the operating system defines them. On Windows they are
// the known folders (roaming application data, local application data, the
// profile); each gives way to an environment variable when that is set, so
// tests can point Velto elsewhere (the system's own %APPDATA% is not read for
// known folders): VELTO_ROAMING_APP_DATA_DIR, VELTO_LOCAL_APP_DATA_DIR and
// VELTO_PROFILE_DIR. A value that is not an absolute path stands for a folder
// that cannot be resolved.

#include <filesystem>
#include <optional>
#include <string>

namespace velto::platform {

// The user's roaming application-data folder (on Linux: $XDG_CONFIG_HOME when
// it is an absolute path, else $HOME/.config). Absent when neither resolves.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's folder for state that programs keep between runs, such as logs
// (on Linux: $XDG_STATE_HOME when it is an absolute path, else
// $HOME/.local/state). Absent when neither resolves.
std::optional<std::filesystem::path> user_state_dir();

// Why user_state_dir is absent, in the system's own terms.
std::string user_state_dir_unresolved();

// The user's profile (home) folder. Absent when it cannot be resolved.
std::optional<std::filesystem::path> user_profile_dir();

// The running program's own file. Absent when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

} // namespace velto::platform
