#pragma once

#include <filesystem>
#include <optional>

namespace velto {

// The per-user folder: "velto" under the roaming application-data folder.
// Absent when that folder cannot be resolved.
std::optional<std::filesystem::path> user_config_dir();

} // namespace velto
