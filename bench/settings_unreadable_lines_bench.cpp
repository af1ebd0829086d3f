// settings.toml made of lines that cannot be read (`=`, one per line, below
// one key that reads): the load at start, and the save at quit, which holds
// settings.toml.lock while it reads the file again, merges and writes it. The
// range is the number of broken lines.
//
//   build/bin/velto-bench --benchmark_filter=UnreadableLines
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "config/settings.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

namespace {

using namespace velto;

std::string unreadable_lines(std::int64_t lines)
{
    std::string text = "telemetry_prompted = true\n";
    for (std::int64_t i = 0; i < lines; ++i) text += "=\n";
    return text;
}

// The files are the benchmark's own, in a folder that goes with it.
class SettingsFolder {
public:
    SettingsFolder() : roaming_(test::kRoamingFolderVariable, folder_.path().string()) {}
    void write(const std::string& text) const { folder_.write("velto/settings.toml", text); }

private:
    test::TempDir folder_;
    test::ScopedEnv roaming_;
};

void UnreadableLinesLoad(benchmark::State& state)
{
    const SettingsFolder folder;
    folder.write(unreadable_lines(state.range(0)));
    for (auto _ : state) {
        LoadedSettings loaded = load_user_settings_noticed();
        benchmark::DoNotOptimize(loaded.notice);
    }
    state.SetComplexityN(state.range(0));
}

void UnreadableLinesSave(benchmark::State& state)
{
    const SettingsFolder folder;
    const std::string text = unreadable_lines(state.range(0));
    UserSettings settings;
    settings.chart_tab = "mem";
    for (auto _ : state) {
        state.PauseTiming();
        folder.write(text);
        state.ResumeTiming();
        Status saved = save_user_settings(settings, SettingsKeys().set(*settings_key_index("chart_tab")));
        if (!saved) state.SkipWithError(saved.error().full().c_str());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(UnreadableLinesLoad)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(UnreadableLinesSave)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
