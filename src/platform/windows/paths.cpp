#include "platform/paths.hpp"

namespace velto::platform {

std::optional<std::filesystem::path> roaming_app_data_dir() { return std::nullopt; }

std::optional<std::filesystem::path> user_state_dir() { return std::nullopt; }

std::optional<std::filesystem::path> user_profile_dir() { return std::nullopt; }

std::optional<std::filesystem::path> executable_path() { return std::nullopt; }

} // namespace velto::platform
