// The hardware-monitor server's /data.json: the tree read strictly, then
// the readings taken from it as the sampler takes them.
#include <cstddef>
#include <cstdint>

#include "data/hardware_monitor_tree.hpp"
#include "fuzz_check.hpp"

namespace {

void read_values(const velto::LhmNode& node)
{
    for (const auto* text : {&node.value, &node.min, &node.max})
        if (*text) (void)velto::parse_sensor_value(**text);
    for (const velto::LhmNode& child : node.children) read_values(child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velto::fuzz::as_text(data, size);
    (void)velto::parse_sensor_value(text);
    auto root = velto::parse_lhm_tree(text);
    if (!root) return 0;
    read_values(*root);
    const auto& hardware = velto::lhm_hardware_nodes(*root);
    (void)velto::lhm_cpu_readings(hardware);
    (void)velto::lhm_gpus(hardware);
    (void)velto::find_child(hardware, "cpu");
    return 0;
}
