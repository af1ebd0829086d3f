#include "config/user_dir.hpp"

#include "platform/paths.hpp"

namespace velto {

std::optional<std::filesystem::path> user_config_dir()
{
    auto base = platform::roaming_app_data_dir();
    if (!base) return std::nullopt;
    return *base / "velto";
}

} // namespace velto
