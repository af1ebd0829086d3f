#pragma once
// Supplemental sensors from a hardware-monitor web server's /data.json.

#include <optional>
#include <string>
#include <vector>

#include "data/snapshot.hpp"

namespace velto {

// Kept by the sampler for the whole run: after the first failed request the
// monitor is off for good.
struct HardwareMonitorState {
    bool disabled = false;
};

struct HardwareMonitorReading {
    std::optional<float> cpu_temperature;
    std::optional<float> cpu_power;
    bool connected = false; // this cycle's request succeeded
};

// Makes no request once `state.disabled` is set. Fills `gpus` from the
// monitor only when it is empty on entry (NVML gave none).
HardwareMonitorReading read_hardware_monitor(const std::string& url, HardwareMonitorState& state,
                                             std::vector<GpuStats>& gpus);

} // namespace velto
