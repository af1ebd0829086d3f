// How busy a processor was, from two readings of its counters, on every
// system.
#include <gtest/gtest.h>

#include "platform/processor_load.hpp"

namespace velto::platform {
namespace {

// One ProcessorLoad keeps each processor's last counters between calls to update, so the steps
// must run in order on the same object.
TEST(ProcessorLoad, UsageIsTheShareOfTimeNotIdleSinceTheLastReading)
{
    ProcessorLoad load;
    struct Step {
        const char* what;
        std::vector<ProcessorCounters> counters;
        std::vector<float> usage;
        std::vector<bool> measured;
    };
    // Counters read as {id, idle, total}. For example, processor 0 going from {0,100,200} to
    // {0,125,300} is 25 idle out of 100 elapsed, so 75% busy. In the "more idle" step, 500 idle
    // against 100 elapsed clamps to 0.
    const Step steps[] = {
        {"first reading: nothing to compare with", {{0, 100, 200}, {1, 50, 100}}, {0.0f, 0.0f}, {false, false}},
        {"a quarter idle, then all busy", {{0, 125, 300}, {1, 50, 200}}, {75.0f, 100.0f}, {true, true}},
        {"no time passed: the last value stays", {{0, 125, 300}, {1, 50, 200}}, {75.0f, 100.0f}, {true, true}},
        {"counters that went back count as no time", {{0, 0, 0}, {1, 40, 190}}, {75.0f, 100.0f}, {true, true}},
        {"more idle than time counts as all idle", {{0, 500, 100}, {1, 140, 290}}, {0.0f, 0.0f}, {true, true}},
        {"a processor that came online starts unmeasured",
         {{0, 500, 200}, {1, 140, 390}, {7, 10, 10}},
         {100.0f, 100.0f, 0.0f},
         {true, true, false}},
        {"one that went offline is forgotten", {{7, 15, 20}, {1, 150, 400}}, {50.0f, 0.0f}, {true, true}},
        {"and is new again when it returns", {{0, 600, 300}}, {0.0f}, {false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Exactly one result per counter passed in, in the same order; ids absent from this call
        // are dropped.
        const std::vector<ProcessorInfo> processors = load.update(step.counters);
        ASSERT_EQ(processors.size(), step.usage.size());
        for (std::size_t i = 0; i < processors.size(); ++i) {
            EXPECT_FLOAT_EQ(processors[i].usage, step.usage[i]) << i;
            EXPECT_EQ(processors[i].measured, step.measured[i]) << i;
        }
    }
}

} // namespace
} // namespace velto::platform
