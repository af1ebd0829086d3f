// Placeholder until NVML reading lands: no library, no GPUs.
#include "data/gpu.hpp"

namespace velto {

class NvmlLibrary {};

void NvmlLibraryDeleter::operator()(NvmlLibrary* library) const { delete library; }

NvmlHandle open_nvml() { return nullptr; }

GpuReading collect_nvml_gpus(NvmlLibrary*) { return {}; }

void close_nvml(NvmlHandle) {}

} // namespace velto
