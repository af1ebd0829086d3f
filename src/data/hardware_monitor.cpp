// Placeholder until the hardware-monitor client lands: always off.
#include "data/hardware_monitor.hpp"

namespace velto {

HardwareMonitorReading read_hardware_monitor(const std::string&, HardwareMonitorState& state, std::vector<GpuStats>&)
{
    state.disabled = true;
    return {};
}

} // namespace velto
