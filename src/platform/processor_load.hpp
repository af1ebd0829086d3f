#pragma once
// How busy each processor was between two readings of the system's
// counters. Each system reads its own counters; the rule is this one.

#include <cstdint>
#include <map>
#include <vector>

#include "platform/system_info.hpp"

namespace velto::platform {

// One logical processor's cumulative counters, in the system's own unit.
struct ProcessorCounters {
    unsigned id = 0;         // the system's number for the processor
    std::uint64_t idle = 0;  // time spent idle
    std::uint64_t total = 0; // all time counted, idle included
};

class ProcessorLoad {
public:
    // One entry per reading, in its order, with `usage` and `measured` set
    // (the brand is the caller's). A processor seen for the first time is
    // not measured and reads 0; one whose counters did not move keeps its
    // previous usage; counters that went back count as no time.
    std::vector<ProcessorInfo> update(const std::vector<ProcessorCounters>& now);

private:
    struct Previous {
        ProcessorCounters counters;
        float usage = 0.0f;
    };
    std::map<unsigned, Previous> previous_;
};

} // namespace velto::platform
