#include "platform/system_info.hpp"

namespace velto::platform {

struct SystemInfo::State {
    std::vector<ProcessorInfo> processors;
    std::vector<ProcessEntry> processes;
};

SystemInfo::SystemInfo(SystemInfoOptions) : state_(std::make_unique<State>()) {}

SystemInfo::~SystemInfo() = default;

void SystemInfo::refresh_cpu() {}

void SystemInfo::refresh_memory() {}

void SystemInfo::refresh_swap() {}

void SystemInfo::refresh_processes() {}

const std::vector<ProcessorInfo>& SystemInfo::processors() const { return state_->processors; }

MemoryInfo SystemInfo::memory() const { return {}; }

SwapInfo SystemInfo::swap() const { return {}; }

const std::vector<ProcessEntry>& SystemInfo::processes() const { return state_->processes; }

std::optional<std::vector<InterfaceCounters>> SystemInfo::network_interfaces() const { return std::nullopt; }

std::vector<VolumeCounters> SystemInfo::volumes() const { return {}; }

} // namespace velto::platform
