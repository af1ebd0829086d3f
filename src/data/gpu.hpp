#pragma once
// NVIDIA GPUs through NVML, loaded at run time.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "data/snapshot.hpp"

namespace velto {

// Per-process video memory of one cycle: pid to bytes, summed over every GPU.
using VramMap = std::unordered_map<std::uint32_t, std::uint64_t>;

class NvmlLibrary;
struct NvmlLibraryDeleter {
    // Shuts NVML down and unloads it.
    void operator()(NvmlLibrary* library) const;
};
using NvmlHandle = std::unique_ptr<NvmlLibrary, NvmlLibraryDeleter>;

struct GpuReading {
    std::vector<GpuStats> gpus;
    VramMap vram;
};

// The library's name in the system's search order (LD_LIBRARY_PATH applies;
// on Windows the driver puts it in the system folder).
#ifdef _WIN32
inline constexpr const char* kNvmlLibraryName = "nvml.dll";
#else
inline constexpr const char* kNvmlLibraryName = "libnvidia-ml.so.1";
#endif

// Loads the library and initialises NVML; the error says what failed.
Result<NvmlHandle> load_nvml(const std::string& library_name = kNvmlLibraryName);
// Initialises NVML from the first of `locations` where the library loads;
// when it loads nowhere, the error is the first location's.
Result<NvmlHandle> load_nvml(const std::vector<std::string>& locations);
// load_nvml with its one log line; null when NVML is missing or fails.
NvmlHandle open_nvml(const std::string& library_name);
// The same, from where the driver installs the library.
NvmlHandle open_nvml();
// One cycle's devices and per-process VRAM; empty without a library.
GpuReading collect_nvml_gpus(NvmlLibrary* library);
// Shuts NVML down and unloads it.
void close_nvml(NvmlHandle library);

} // namespace velto
