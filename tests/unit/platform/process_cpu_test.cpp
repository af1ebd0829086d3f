// A process's processor use, measured at most every 200 ms, on every system.
#include <gtest/gtest.h>

#include "platform/process_cpu.hpp"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessCpu, MeasuredBetweenReadsAtLeast200MillisecondsApart)
{
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    auto reading = [&](std::chrono::milliseconds after, double busy, std::optional<double> clock,
                       std::uint64_t threads = 0) {
        return ProcessCpuReading{.at = t0 + after, .busy_seconds = busy, .clock_seconds = clock, .threads = threads};
    };
    struct Step {
        const char* what;
        ProcessCpuReading now;
        std::size_t processors;
        float percent;
    };
    ProcessCpu cpu;
    cpu.start(reading(0ms, 10.0, 100.0, 4));
    EXPECT_EQ(cpu.percent(), 0.0f) << "first sight";
    const Step steps[] = {
        {"within 200 ms: still the first share", reading(199ms, 10.1, 100.199), 8, 0.0f},
        {"at 200 ms: half of one processor", reading(200ms, 10.1, 100.2), 8, 50.0f},
        {"100 ms after that: the last share", reading(300ms, 10.2, 100.3), 8, 50.0f},
        {"no time on its clock: the last share", reading(400ms, 10.3, std::nullopt), 8, 50.0f},
        {"three processors' worth", reading(500ms, 11.0, 100.5), 8, 300.0f},
        {"capped by the threads it had", reading(700ms, 12.2, 100.7, 4), 8, 400.0f},
        {"and by the machine's processors", reading(900ms, 13.3, 100.9, 64), 2, 200.0f},
        {"a counter that went back: nothing used", reading(1100ms, 12.0, 101.1), 8, 0.0f},
        {"a clock that stood still: nothing measured", reading(1300ms, 13.0, 101.1), 8, 0.0f},
        {"unknown processors: no cap", reading(1500ms, 15.0, 101.3, 64), 0, 1000.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_NEAR(cpu.update(step.now, step.processors), step.percent, 0.01f);
        EXPECT_NEAR(cpu.percent(), step.percent, 0.01f);
    }
}

} // namespace
} // namespace velto::platform
