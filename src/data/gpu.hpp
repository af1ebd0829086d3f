#pragma once
// NVIDIA GPUs through NVML, loaded at run time.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/snapshot.hpp"

namespace velto {

// Per-process video memory of one cycle: pid to bytes, summed over every GPU.
using VramMap = std::unordered_map<std::uint32_t, std::uint64_t>;

class NvmlLibrary;
struct NvmlLibraryDeleter {
    void operator()(NvmlLibrary* library) const;
};
using NvmlHandle = std::unique_ptr<NvmlLibrary, NvmlLibraryDeleter>;

struct GpuReading {
    std::vector<GpuStats> gpus;
    VramMap vram;
};

// Loads and initialises NVML; null when it is missing or fails (logs one line).
NvmlHandle open_nvml();
// One cycle's devices and per-process VRAM; empty without a library.
GpuReading collect_nvml_gpus(NvmlLibrary* library);
// Shuts NVML down and unloads it.
void close_nvml(NvmlHandle library);

} // namespace velto
