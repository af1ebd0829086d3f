// What the desktop program spends on its tray icon once a second: drawing the
// 32 x 32 CPU chart of the last 32 loads (a new sample each time, so every
// picture differs from the one before), and that picture as the PNG file the
// Linux tray reads.
//
//   build/bin/velto-bench --benchmark_filter=TrayChart
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "tray/tray_chart.hpp"

namespace {

// Loads that rise and fall over the whole range, so the line crosses many
// pixel rows, the costlier case.
std::vector<float> wave(std::size_t count)
{
    std::vector<float> loads;
    for (std::size_t i = 0; i < count; ++i) loads.push_back(50.0f + 45.0f * std::sin(static_cast<float>(i) / 3.0f));
    return loads;
}

// The chart of 32 samples, the window moving one sample along each time;
// with the argument 1, a single sample (the flat line of the first second).
void BM_TrayChartDraw(benchmark::State& state)
{
    const std::size_t shown = state.range(0) == 1 ? 1 : 32;
    const std::vector<float> loads = wave(shown + 64);
    std::size_t at = 0;
    for (auto _ : state) {
        const std::span<const float> samples(loads.data() + at, shown);
        benchmark::DoNotOptimize(velto::gui::render_cpu_chart(samples));
        at = (at + 1) % 64;
    }
}
BENCHMARK(BM_TrayChartDraw)->ArgName("samples")->Arg(32)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TrayChartPng(benchmark::State& state)
{
    const std::vector<float> loads = wave(32);
    const velto::gui::TrayPicture picture = velto::gui::render_cpu_chart(loads);
    for (auto _ : state) benchmark::DoNotOptimize(velto::gui::tray_png(picture));
}
BENCHMARK(BM_TrayChartPng)->Unit(benchmark::kMicrosecond);

} // namespace
