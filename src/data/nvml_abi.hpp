#pragma once
// The slice of the NVIDIA Management Library's C interface that the GPU
// reader calls, declared here from its documented layouts. The test tree's
// stand-in library implements the same declarations.

#include <cstdint>

namespace velto::nvml {

// Every call answers with a return code; 0 is success.
using Return = int;
inline constexpr Return kSuccess = 0;
inline constexpr Return kErrorInsufficientSize = 7;

// An opaque device handle.
using Device = struct DeviceOpaque*;

inline constexpr unsigned int kTemperatureGpu = 0;
inline constexpr unsigned int kDeviceNameBufferSize = 96;
// usedGpuMemory when the driver cannot tell.
inline constexpr unsigned long long kValueNotAvailable = ~0ULL;

struct Utilization {
    unsigned int gpu;    // percent
    unsigned int memory; // percent
};

struct Memory {
    unsigned long long total; // bytes
    unsigned long long free;
    unsigned long long used;
};

struct ProcessInfo {
    unsigned int pid;
    unsigned long long usedGpuMemory; // bytes
    unsigned int gpuInstanceId;
    unsigned int computeInstanceId;
};
static_assert(sizeof(ProcessInfo) == 24, "the process record is 24 bytes in the library's layout");
static_assert(sizeof(Memory) == 24);
static_assert(sizeof(Utilization) == 8);

using InitFn = Return (*)();
using ShutdownFn = Return (*)();
using DeviceGetCountFn = Return (*)(unsigned int* count);
using DeviceGetHandleByIndexFn = Return (*)(unsigned int index, Device* device);
using DeviceGetNameFn = Return (*)(Device device, char* name, unsigned int length);
using DeviceGetUtilizationRatesFn = Return (*)(Device device, Utilization* utilization);
using DeviceGetMemoryInfoFn = Return (*)(Device device, Memory* memory);
using DeviceGetTemperatureFn = Return (*)(Device device, unsigned int sensor, unsigned int* celsius);
using DeviceGetPowerUsageFn = Return (*)(Device device, unsigned int* milliwatts);
using DeviceGetRunningProcessesFn = Return (*)(Device device, unsigned int* count, ProcessInfo* infos);

} // namespace velto::nvml
