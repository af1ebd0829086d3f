/*
 * Joins each group's processors into one list, reading the groups in order; an unreadable group or
 * an empty total gives nothing.
 */
#include "platform/windows/processor_groups.hpp"

namespace velto::platform::win {

std::optional<std::vector<ProcessorCounters>> read_processor_groups(unsigned group_count, const GroupReader& read)
{
    std::vector<ProcessorCounters> all;
    for (unsigned group = 0; group < group_count; ++group) {
        std::optional<std::vector<ProcessorCounters>> processors = read(group);
        if (!processors) return std::nullopt;
        for (ProcessorCounters processor : *processors) {
            // With 64 processors in group 0, the first processor of group 1 gets id 64.
            processor.id = static_cast<unsigned>(all.size());
            all.push_back(processor);
        }
    }
    if (all.empty()) return std::nullopt;
    return all;
}

} // namespace velto::platform::win
