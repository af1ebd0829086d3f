// Folding one snapshot of 1,000 processes into the terminal program's App:
// the history rings, the candle, the sort by memory and the selection clamp
// the main loop runs for every snapshot.
//
//   build/bin/velto-bench --benchmark_filter=ApplySnapshot
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "tui/fold.hpp"

namespace {

using namespace velto;

Snapshot machine_with(int processes)
{
    Snapshot s;
    s.cpu.total_load = 37.5f;
    s.memory.used_percent = 61.0f;
    s.network.interfaces = {InterfaceStats{"eth0", 125000.0, 48000.0}};
    s.disk.total_read_bytes_per_sec = 2.5e6;
    // In pid order, as the sampler lists them; the fold sorts by memory.
    for (int i = 0; i < processes; ++i) {
        ProcessStats p;
        p.pid = static_cast<std::uint32_t>(100 + i);
        p.name = "process-" + std::to_string(i % 97);
        p.memory_bytes = (static_cast<std::uint64_t>(i) * 2654435761u) % (512u << 20);
        p.cpu_percent = static_cast<float>(i % 13) * 0.5f;
        p.start_time = 1000 + static_cast<std::uint64_t>(i);
        s.processes.push_back(std::move(p));
    }
    return s;
}

void ApplySnapshot(benchmark::State& state)
{
    const Snapshot sample = machine_with(static_cast<int>(state.range(0)));
    tui::App app(Config{}, tui::make_history_rings(60).value(), TelemetryClient{},
                 std::make_shared<std::atomic<std::uint64_t>>(500));
    app.show_processes = true;
    app.selection = 40;
    tui::FoldState fold;
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot next = sample; // the channel hands over a fresh snapshot each cycle
        state.ResumeTiming();
        tui::apply_snapshot(app, std::move(next), fold);
        benchmark::DoNotOptimize(app.snapshot.processes.data());
    }
}
BENCHMARK(ApplySnapshot)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
