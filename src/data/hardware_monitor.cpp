#include "data/hardware_monitor.hpp"

#include "core/log.hpp"
#include "data/hardware_monitor_fetch.hpp"
#include "data/hardware_monitor_tree.hpp"

namespace velto {
namespace {

const log::Logger kHardwareMonitorLog("data", log::Owner::Program);

} // namespace

HardwareMonitorReading read_hardware_monitor(const std::string& url, HardwareMonitorState& state,
                                             std::vector<GpuStats>& gpus)
{
    if (state.disabled) return {};
    auto tree = fetch_lhm_tree(url);
    if (!tree) {
        // One try per run: a monitor that is absent or misbehaves once would
        // otherwise cost every cycle up to the time-out.
        state.disabled = true;
        kHardwareMonitorLog.info("LHM not available at {}, supplemental sensors disabled", url);
        return {};
    }
    const std::vector<LhmNode>& hardware = lhm_hardware_nodes(*tree);
    const LhmCpuReadings cpu = lhm_cpu_readings(hardware);
    if (gpus.empty()) gpus = lhm_gpus(hardware);
    return {cpu.temperature, cpu.power, true};
}

} // namespace velto
