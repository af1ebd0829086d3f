// Reading settings.toml when it holds many keys that are not ours (another
// program's, or a file written over by mistake): the time grows with the
// keys, not with their square, read whole and read line by line (one broken
// line first). The range is the number of extra keys.
//
//   build/bin/velto-bench --benchmark_filter=ReadSettings
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "config/settings.hpp"

namespace {

using namespace velto;

std::string settings_with(std::int64_t extra_keys, bool broken)
{
    std::string text = broken ? "chart_tab = \"gpu\n" : "chart_tab = \"gpu\"\n";
    text += "telemetry_prompted = true\n";
    for (std::int64_t i = 0; i < extra_keys; ++i) text += "key_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "split_pct = 40\n";
    return text;
}

void read_settings(benchmark::State& state, bool broken)
{
    const std::string text = settings_with(state.range(0), broken);
    for (auto _ : state) {
        SettingsReading reading = read_user_settings_text(text);
        benchmark::DoNotOptimize(reading.settings.split_pct);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * static_cast<std::int64_t>(state.iterations()));
}

void ReadSettingsWhole(benchmark::State& state) { read_settings(state, false); }
void ReadSettingsLineByLine(benchmark::State& state) { read_settings(state, true); }

BENCHMARK(ReadSettingsWhole)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(ReadSettingsLineByLine)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
