#include "platform/processor_load.hpp"

#include <algorithm>

namespace velto::platform {

std::vector<ProcessorInfo> ProcessorLoad::update(const std::vector<ProcessorCounters>& now)
{
    std::vector<ProcessorInfo> processors;
    processors.reserve(now.size());
    std::map<unsigned, Previous> previous;
    for (const ProcessorCounters& counters : now) {
        ProcessorInfo info;
        if (auto before = previous_.find(counters.id); before != previous_.end()) {
            info.measured = true;
            const ProcessorCounters& old = before->second.counters;
            const std::uint64_t total = counters.total > old.total ? counters.total - old.total : 0;
            const std::uint64_t idle = counters.idle > old.idle ? counters.idle - old.idle : 0;
            // No time in between: nothing to measure, keep the last value.
            info.usage = total == 0 ? before->second.usage
                                    : static_cast<float>(100.0 - static_cast<double>(std::min(idle, total)) * 100.0 /
                                                                     static_cast<double>(total));
        }
        previous[counters.id] = {counters, info.usage};
        processors.push_back(std::move(info));
    }
    previous_ = std::move(previous);
    return processors;
}

} // namespace velto::platform
