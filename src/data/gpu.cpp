#include "data/gpu.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/unicode.hpp"
#include "data/nvml_abi.hpp"
#include "platform/dynamic_library.hpp"

namespace velto {

class NvmlLibrary {
public:
    explicit NvmlLibrary(platform::DynamicLibrary module) : module_(std::move(module))
    {
        init = module_.function<nvml::InitFn>("nvmlInit_v2");
        shutdown = module_.function<nvml::ShutdownFn>("nvmlShutdown");
        get_count = module_.function<nvml::DeviceGetCountFn>("nvmlDeviceGetCount_v2");
        get_handle = module_.function<nvml::DeviceGetHandleByIndexFn>("nvmlDeviceGetHandleByIndex_v2");
        get_name = module_.function<nvml::DeviceGetNameFn>("nvmlDeviceGetName");
        get_utilization = module_.function<nvml::DeviceGetUtilizationRatesFn>("nvmlDeviceGetUtilizationRates");
        get_memory = module_.function<nvml::DeviceGetMemoryInfoFn>("nvmlDeviceGetMemoryInfo");
        get_temperature = module_.function<nvml::DeviceGetTemperatureFn>("nvmlDeviceGetTemperature");
        get_power = module_.function<nvml::DeviceGetPowerUsageFn>("nvmlDeviceGetPowerUsage");
        get_compute_processes =
            module_.function<nvml::DeviceGetRunningProcessesFn>("nvmlDeviceGetComputeRunningProcesses_v3");
        get_graphics_processes =
            module_.function<nvml::DeviceGetRunningProcessesFn>("nvmlDeviceGetGraphicsRunningProcesses_v3");
    }

    // A missing entry (null) fails only the readings that need it.
    nvml::InitFn init = nullptr;
    nvml::ShutdownFn shutdown = nullptr;
    nvml::DeviceGetCountFn get_count = nullptr;
    nvml::DeviceGetHandleByIndexFn get_handle = nullptr;
    nvml::DeviceGetNameFn get_name = nullptr;
    nvml::DeviceGetUtilizationRatesFn get_utilization = nullptr;
    nvml::DeviceGetMemoryInfoFn get_memory = nullptr;
    nvml::DeviceGetTemperatureFn get_temperature = nullptr;
    nvml::DeviceGetPowerUsageFn get_power = nullptr;
    nvml::DeviceGetRunningProcessesFn get_compute_processes = nullptr;
    nvml::DeviceGetRunningProcessesFn get_graphics_processes = nullptr;

private:
    platform::DynamicLibrary module_;
};

namespace {

const log::Logger kGpuLog("data::gpu", log::Owner::Program);

// No system runs more processes than the kernel has pids (PID_MAX_LIMIT); a
// larger count comes from a broken library and would ask for gigabytes.
constexpr unsigned int kMaxListedProcesses = 4u * 1024 * 1024;
// Room for processes that start between the count call and the fill call.
constexpr unsigned int kProcessListSlack = 5;

float to_mib(unsigned long long bytes) { return static_cast<float>(bytes) * (1.0f / 1024.0f) * (1.0f / 1024.0f); }

std::string device_name(const NvmlLibrary& library, nvml::Device device, unsigned int index)
{
    if (library.get_name) {
        char buffer[nvml::kDeviceNameBufferSize] = {};
        if (library.get_name(device, buffer, sizeof buffer) == nvml::kSuccess) {
            // A buffer without a terminator is a misbehaving library: its
            // bytes are not trusted as a name.
            const void* end = std::memchr(buffer, '\0', sizeof buffer);
            if (end) {
                std::string_view name(buffer, static_cast<std::size_t>(static_cast<const char*>(end) - buffer));
                if (is_valid_utf8(name)) return std::string(name);
            }
        }
    }
    return fmt::format("NVIDIA GPU {}", index);
}

GpuStats read_device(const NvmlLibrary& library, nvml::Device device, unsigned int index)
{
    GpuStats gpu;
    gpu.name = device_name(library, device, index);
    if (nvml::Utilization utilization{};
        library.get_utilization && library.get_utilization(device, &utilization) == nvml::kSuccess)
        gpu.utilization = static_cast<float>(utilization.gpu);
    if (nvml::Memory memory{}; library.get_memory && library.get_memory(device, &memory) == nvml::kSuccess) {
        gpu.vram_used_mb = to_mib(memory.used);
        gpu.vram_total_mb = to_mib(memory.total);
    }
    if (unsigned int celsius = 0;
        library.get_temperature && library.get_temperature(device, nvml::kTemperatureGpu, &celsius) == nvml::kSuccess)
        gpu.temperature = static_cast<float>(celsius);
    if (unsigned int milliwatts = 0; library.get_power && library.get_power(device, &milliwatts) == nvml::kSuccess)
        gpu.power_watts = static_cast<float>(milliwatts) / 1000.0f;
    return gpu;
}

// Adds one running-process list of one device into the map. A list that
// cannot be read in full adds nothing this cycle.
void add_running_processes(nvml::DeviceGetRunningProcessesFn get_processes, nvml::Device device, VramMap& vram)
{
    if (!get_processes) return;
    unsigned int count = 0;
    nvml::Return sized = get_processes(device, &count, nullptr);
    if (sized == nvml::kSuccess) return;
    if (sized != nvml::kErrorInsufficientSize || count == 0 || count > kMaxListedProcesses) return;

    const unsigned int room = count + kProcessListSlack;
    std::vector<nvml::ProcessInfo> infos(room, nvml::ProcessInfo{});
    unsigned int filled = room;
    if (get_processes(device, &filled, infos.data()) != nvml::kSuccess) return;

    for (unsigned int i = 0; i < std::min(filled, room); ++i) {
        const nvml::ProcessInfo& info = infos[i];
        const std::uint64_t bytes = info.usedGpuMemory == nvml::kValueNotAvailable ? 0 : info.usedGpuMemory;
        vram[info.pid] += bytes;
    }
}

std::string return_code_text(nvml::Return code) { return fmt::format("nvmlInit_v2 returned error code {}", code); }

} // namespace

void NvmlLibraryDeleter::operator()(NvmlLibrary* library) const
{
    if (!library) return;
    // The return code is of no use: the library is released either way.
    if (library->shutdown) library->shutdown();
    delete library;
}

Result<NvmlHandle> load_nvml(const std::string& library_name)
{
    return load_nvml(std::vector<std::string>{library_name});
}

Result<NvmlHandle> load_nvml(const std::vector<std::string>& locations)
{
    std::optional<Error> first_failure;
    for (const std::string& location : locations) {
        auto module = platform::DynamicLibrary::open(location);
        if (!module) {
            if (!first_failure) first_failure = std::move(module).error();
            continue;
        }
        // Released without nvmlShutdown when initialisation fails.
        auto library = std::make_unique<NvmlLibrary>(std::move(*module));
        if (!library->init) return Error("nvmlInit_v2 not found in " + location);
        if (nvml::Return code = library->init(); code != nvml::kSuccess) return Error(return_code_text(code));
        return NvmlHandle(library.release());
    }
    if (first_failure) return std::move(*first_failure);
    return Error("no place to load NVML from");
}

namespace {

NvmlHandle logged(Result<NvmlHandle> loaded)
{
    if (!loaded) {
        kGpuLog.warn("NVML not available: {}. GPU data will be disabled.", loaded.error().full());
        return nullptr;
    }
    kGpuLog.info("NVML initialized successfully");
    return std::move(loaded).value();
}

} // namespace

NvmlHandle open_nvml(const std::string& library_name) { return logged(load_nvml(library_name)); }

NvmlHandle open_nvml() { return logged(load_nvml(platform::nvml_library_locations())); }

GpuReading collect_nvml_gpus(NvmlLibrary* library)
{
    GpuReading reading;
    if (!library || !library->get_count) return reading;
    unsigned int count = 0;
    if (library->get_count(&count) != nvml::kSuccess) return reading;

    for (unsigned int index = 0; index < count; ++index) {
        nvml::Device device = nullptr;
        if (!library->get_handle || library->get_handle(index, &device) != nvml::kSuccess) continue;
        reading.gpus.push_back(read_device(*library, device, index));
        add_running_processes(library->get_compute_processes, device, reading.vram);
        add_running_processes(library->get_graphics_processes, device, reading.vram);
    }
    return reading;
}

void close_nvml(NvmlHandle library) { library.reset(); }

} // namespace velto
