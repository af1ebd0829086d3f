// Stand-in for the NVIDIA management library. Everything it reports comes
// from the scenario file named by VELTO_FAKE_NVML_SCENARIO, read again at
// nvmlInit_v2 and at every device count, so a test can change the machine
// between cycles. Each call is appended to the file named by
// VELTO_FAKE_NVML_LOG (one line: the function and its arguments).
//
// Scenario lines ("#" starts a comment):
//   init_result N            nvmlInit_v2's return code
//   count_result N           nvmlDeviceGetCount_v2's return code
//   device                   starts the next device (index 0, 1, ...)
// and for the current device:
//   handle_result N          nvmlDeviceGetHandleByIndex_v2's return code
//   name TEXT                the name (rest of the line)
//   name_hex HH HH ...       the name as raw bytes; 96 bytes leave no terminator
//   name_result N
//   utilization PERCENT      / utilization_result N
//   memory TOTAL USED        bytes / memory_result N
//   temperature CELSIUS      / temperature_result N
//   power_mw MILLIWATTS      / power_result N
//   compute PID:BYTES ...    running compute processes; BYTES "na" = not available
//   graphics PID:BYTES ...   running graphics processes
//   compute_result N         return code of the sizing call (also graphics_...)
//   compute_claim N          the count the sizing call reports instead of the real one
//   compute_appear N         processes that start between the sizing and the fill call
//   compute_overreport 1     the fill call claims far more entries than it had room for

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/nvml_abi.hpp"

namespace {

using namespace velto::nvml;

// Returned for an unknown handle, a null output pointer or an unsupported temperature sensor.
constexpr Return kErrorInvalidArgument = 2;

// processes comes from the scenario, and appear adds entries only at the fill call. result
// replaces the sizing call's outcome, claim replaces the count the sizing call reports, and
// overreport inflates the count the fill call reports.
struct ProcessList {
    std::vector<ProcessInfo> processes;
    Return result = kSuccess;
    std::optional<unsigned int> claim;
    unsigned int appear = 0;
    bool overreport = false;
};

// Defaults describe a device named "Fake GPU" with zero readings, on which every call succeeds.
struct FakeDevice {
    Return handle_result = kSuccess;
    std::string name = "Fake GPU";
    Return name_result = kSuccess;
    unsigned int utilization = 0;
    Return utilization_result = kSuccess;
    unsigned long long memory_total = 0;
    unsigned long long memory_used = 0;
    Return memory_result = kSuccess;
    unsigned int temperature = 0;
    Return temperature_result = kSuccess;
    unsigned int power_mw = 0;
    Return power_result = kSuccess;
    ProcessList compute;
    ProcessList graphics;
};

struct Scenario {
    Return init_result = kSuccess;
    Return count_result = kSuccess;
    std::vector<FakeDevice> devices;
};

// Rebuilt on every load_scenario. Handles are indexes into devices, so a reload that shrinks the
// list makes older handles fail in device_of.
Scenario g_scenario;

// With the variable unset or empty, nothing is logged. The file is opened and closed on each call,
// so every finished line is already on disk.
void log_call(const std::string& line)
{
    const char* path = std::getenv("VELTO_FAKE_NVML_LOG");
    if (!path || !*path) return;
    // Binary: one "\n" per call on Windows too.
    if (FILE* f = std::fopen(path, "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Each token is PID:BYTES. "42:na" gives pid 42 with kValueNotAvailable, and "7" with no colon
// gives pid 7 with 0 bytes. std::stoul throws on a pid that isn't numeric.
void read_processes(std::istringstream& in, ProcessList& list)
{
    std::string item;
    while (in >> item) {
        auto colon = item.find(':');
        ProcessInfo info{};
        info.pid = static_cast<unsigned int>(std::stoul(item.substr(0, colon)));
        std::string bytes = colon == std::string::npos ? "0" : item.substr(colon + 1);
        info.usedGpuMemory = bytes == "na" ? kValueNotAvailable : std::stoull(bytes);
        list.processes.push_back(info);
    }
}

// Prefix match on the key: "compute_claim" returns the compute list with field "_claim", and plain
// "graphics" returns the graphics list with an empty field. The caller ignores suffixes it doesn't
// know.
ProcessList* list_for(FakeDevice& device, const std::string& key, std::string& field)
{
    for (const char* kind : {"compute", "graphics"}) {
        std::string prefix = kind;
        if (key.rfind(prefix, 0) != 0) continue;
        field = key.substr(prefix.size());
        return prefix == "compute" ? &device.compute : &device.graphics;
    }
    return nullptr;
}

// Resets to defaults before parsing, so a missing variable or file means no devices and every call
// succeeding. Unknown keys are skipped.
void load_scenario()
{
    g_scenario = Scenario{};
    const char* path = std::getenv("VELTO_FAKE_NVML_SCENARIO");
    if (!path || !*path) return;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string key;
        // A line counts as a comment only when its first token starts with '#'.
        if (!(in >> key) || key[0] == '#') continue;
        if (key == "init_result") {
            in >> g_scenario.init_result;
            continue;
        }
        if (key == "count_result") {
            in >> g_scenario.count_result;
            continue;
        }
        if (key == "device") {
            g_scenario.devices.emplace_back();
            continue;
        }
        // Per-device keys that come before the first "device" line are dropped.
        if (g_scenario.devices.empty()) continue;
        FakeDevice& d = g_scenario.devices.back();
        std::string field;
        if (key == "handle_result")
            in >> d.handle_result;
        else if (key == "name") {
            std::string rest;
            // std::ws skips the gap after the key, and getline keeps inner spaces, so "name Fake
            // RTX 6000" yields "Fake RTX 6000".
            std::getline(in >> std::ws, rest);
            d.name = rest;
        } else if (key == "name_hex") {
            d.name.clear();
            // Each token is one byte read as base 16, so the name may hold zero bytes and any
            // other value.
            std::string hex;
            while (in >> hex) d.name += static_cast<char>(std::stoi(hex, nullptr, 16));
        } else if (key == "name_result")
            in >> d.name_result;
        else if (key == "utilization")
            in >> d.utilization;
        else if (key == "utilization_result")
            in >> d.utilization_result;
        else if (key == "memory")
            in >> d.memory_total >> d.memory_used;
        else if (key == "memory_result")
            in >> d.memory_result;
        else if (key == "temperature")
            in >> d.temperature;
        else if (key == "temperature_result")
            in >> d.temperature_result;
        else if (key == "power_mw")
            in >> d.power_mw;
        else if (key == "power_result")
            in >> d.power_result;
        else if (ProcessList* list = list_for(d, key, field)) {
            // An empty field means the line lists processes; the suffixes set that list's result,
            // claim, appear or overreport.
            if (field.empty())
                read_processes(in, *list);
            else if (field == "_result")
                in >> list->result;
            else if (field == "_claim") {
                unsigned int n = 0;
                in >> n;
                list->claim = n;
            } else if (field == "_appear")
                in >> list->appear;
            else if (field == "_overreport")
                in >> list->overreport;
        }
    }
}

// A handle is index + 1 cast to a pointer, so index 0 becomes 1 and a null handle never matches a
// device.
Device handle_of(unsigned int index) { return reinterpret_cast<Device>(static_cast<std::uintptr_t>(index) + 1); }

// Accepts raw values 1 to devices.size() and maps them back to index raw - 1; anything else gives
// nullptr. index, when given, receives that index.
FakeDevice* device_of(Device handle, unsigned int* index = nullptr)
{
    auto raw = reinterpret_cast<std::uintptr_t>(handle);
    if (raw == 0 || raw > g_scenario.devices.size()) return nullptr;
    if (index) *index = static_cast<unsigned int>(raw - 1);
    return &g_scenario.devices[raw - 1];
}

// An invalid handle is logged as "?".
std::string device_text(Device handle)
{
    unsigned int index = 0;
    return device_of(handle, &index) ? std::to_string(index) : "?";
}

// The member pointer selects the compute or graphics list. A null infos is the sizing call;
// otherwise *count is the room in infos and the call fills it.
Return running_processes(const char* function, ProcessList FakeDevice::*member, Device handle, unsigned int* count,
                         ProcessInfo* infos)
{
    log_call(std::string(function) + " " + device_text(handle) + " " + std::to_string(*count) +
             (infos ? " array" : " null"));
    FakeDevice* device = device_of(handle);
    if (!device || !count) return kErrorInvalidArgument;
    const ProcessList& list = device->*member;
    if (!infos) {
        // Sizing: a configured result other than success or insufficient-size is returned as is.
        // Otherwise the claim, or the real size, is reported. Two listed processes with no claim
        // give *count 2 and kErrorInsufficientSize; zero gives kSuccess.
        if (list.result != kSuccess && list.result != kErrorInsufficientSize) return list.result;
        auto listed = static_cast<unsigned int>(list.processes.size());
        *count = list.claim.value_or(listed);
        return *count == 0 ? kSuccess : kErrorInsufficientSize;
    }
    // A copy, so appear entries don't pile up across calls. They get pids from 900000 and 1 MiB
    // each.
    std::vector<ProcessInfo> running = list.processes;
    for (unsigned int i = 0; i < list.appear; ++i) running.push_back({900000 + i, 1024 * 1024, 0, 0});
    const unsigned int room = *count;
    // Too little room: the needed count is reported and nothing is written. For example, sizing
    // reports 2 and appear 1 makes 3 entries, which don't fit in 2.
    if (running.size() > room) {
        *count = static_cast<unsigned int>(running.size());
        return kErrorInsufficientSize;
    }
    std::memcpy(infos, running.data(), running.size() * sizeof(ProcessInfo));
    *count = list.overreport ? room + 1000 : static_cast<unsigned int>(running.size());
    return kSuccess;
}

} // namespace

extern "C" {

#ifndef FAKE_NVML_WITHOUT_INIT
// Defining FAKE_NVML_WITHOUT_INIT builds the library without this symbol.
Return nvmlInit_v2()
{
    // Reloads so each init sees the scenario file as it is now.
    load_scenario();
    log_call("nvmlInit_v2");
    return g_scenario.init_result;
}
#endif

Return nvmlShutdown()
{
    log_call("nvmlShutdown");
    return kSuccess;
}

Return nvmlDeviceGetCount_v2(unsigned int* count)
{
    // Reloads on every count, so a test can change the devices between cycles; handles handed out
    // earlier index the new list.
    load_scenario();
    log_call("nvmlDeviceGetCount_v2");
    if (g_scenario.count_result != kSuccess) return g_scenario.count_result;
    *count = static_cast<unsigned int>(g_scenario.devices.size());
    return kSuccess;
}

Return nvmlDeviceGetHandleByIndex_v2(unsigned int index, Device* device)
{
    log_call("nvmlDeviceGetHandleByIndex_v2 " + std::to_string(index));
    if (index >= g_scenario.devices.size()) return kErrorInvalidArgument;
    if (g_scenario.devices[index].handle_result != kSuccess) return g_scenario.devices[index].handle_result;
    *device = handle_of(index);
    return kSuccess;
}

#ifndef FAKE_NVML_SPARSE
// Copies at most length bytes and writes a terminator only when room is left: a 96-byte name with
// length 96 arrives unterminated.
Return nvmlDeviceGetName(Device handle, char* name, unsigned int length)
{
    log_call("nvmlDeviceGetName " + device_text(handle) + " " + std::to_string(length));
    FakeDevice* device = device_of(handle);
    if (!device || !name) return kErrorInvalidArgument;
    if (device->name_result != kSuccess) return device->name_result;
    std::size_t n = std::min<std::size_t>(device->name.size(), length);
    std::memcpy(name, device->name.data(), n);
    if (n < length) name[n] = '\0';
    return kSuccess;
}

Return nvmlDeviceGetMemoryInfo(Device handle, Memory* memory)
{
    log_call("nvmlDeviceGetMemoryInfo " + device_text(handle));
    FakeDevice* device = device_of(handle);
    if (!device || !memory) return kErrorInvalidArgument;
    if (device->memory_result != kSuccess) return device->memory_result;
    memory->total = device->memory_total;
    memory->used = device->memory_used;
    // free is derived as total minus used: 24 GiB minus 4 GiB gives 20 GiB.
    memory->free = device->memory_total - device->memory_used;
    return kSuccess;
}

Return nvmlDeviceGetGraphicsRunningProcesses_v3(Device handle, unsigned int* count, ProcessInfo* infos)
{
    return running_processes("nvmlDeviceGetGraphicsRunningProcesses_v3", &FakeDevice::graphics, handle, count, infos);
}
#endif

Return nvmlDeviceGetUtilizationRates(Device handle, Utilization* utilization)
{
    log_call("nvmlDeviceGetUtilizationRates " + device_text(handle));
    FakeDevice* device = device_of(handle);
    if (!device || !utilization) return kErrorInvalidArgument;
    if (device->utilization_result != kSuccess) return device->utilization_result;
    utilization->gpu = device->utilization;
    // Only GPU utilization is scenario-driven; memory utilization is always reported as 0.
    utilization->memory = 0;
    return kSuccess;
}

Return nvmlDeviceGetTemperature(Device handle, unsigned int sensor, unsigned int* celsius)
{
    log_call("nvmlDeviceGetTemperature " + device_text(handle) + " " + std::to_string(sensor));
    FakeDevice* device = device_of(handle);
    // Only the kTemperatureGpu sensor is accepted; any other sensor is an invalid argument.
    if (!device || !celsius || sensor != kTemperatureGpu) return kErrorInvalidArgument;
    if (device->temperature_result != kSuccess) return device->temperature_result;
    *celsius = device->temperature;
    return kSuccess;
}

Return nvmlDeviceGetPowerUsage(Device handle, unsigned int* milliwatts)
{
    log_call("nvmlDeviceGetPowerUsage " + device_text(handle));
    FakeDevice* device = device_of(handle);
    if (!device || !milliwatts) return kErrorInvalidArgument;
    if (device->power_result != kSuccess) return device->power_result;
    *milliwatts = device->power_mw;
    return kSuccess;
}

// Sits outside the FAKE_NVML_SPARSE guard, so the sparse build still exports the compute list but
// not name, memory or graphics.
Return nvmlDeviceGetComputeRunningProcesses_v3(Device handle, unsigned int* count, ProcessInfo* infos)
{
    return running_processes("nvmlDeviceGetComputeRunningProcesses_v3", &FakeDevice::compute, handle, count, infos);
}

} // extern "C"
