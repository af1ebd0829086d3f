#pragma once
// Network interfaces and volumes behind SystemInfo, read from /proc and /sys
// under a root folder.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/system_info.hpp"

namespace velto::platform::linux_proc {

std::optional<std::vector<InterfaceCounters>> read_interfaces(const std::filesystem::path& root);

std::vector<VolumeCounters> read_volumes(const std::filesystem::path& root);

} // namespace velto::platform::linux_proc
