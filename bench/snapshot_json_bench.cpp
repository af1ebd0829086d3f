// Writing one snapshot of 1,000 processes as the JSON text the desktop
// program hands its page (and `velto-sample` prints) every cycle.
//
//   build/bin/velto-bench --benchmark_filter=SerializeSnapshot
#include <string>

#include <benchmark/benchmark.h>

#include "data/snapshot.hpp"

namespace {

using namespace velto;

Snapshot snapshot_with(int processes)
{
    Snapshot s;
    s.cpu.name = "AMD Ryzen 9 7950X 16-Core Processor";
    s.cpu.total_load = 37.5f;
    s.cpu.per_core_load.assign(16, 12.25f);
    s.memory.used_percent = 61.0f;
    s.network.interfaces = {InterfaceStats{"eth0", 125000.0, 48000.0}};
    s.hostname = "workstation-7";
    for (int i = 0; i < processes; ++i) {
        ProcessStats p;
        p.pid = static_cast<std::uint32_t>(100 + i);
        p.name = i % 10 == 0 ? "kworker/u32:" + std::to_string(i) : "sleep";
        p.memory_bytes = (static_cast<std::uint64_t>(i) * 2654435761u) % (512u << 20);
        p.cpu_percent = static_cast<float>(i % 13) * 0.37f;
        s.processes.push_back(std::move(p));
    }
    return s;
}

void SerializeSnapshot(benchmark::State& state)
{
    const Snapshot snapshot = snapshot_with(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = serialize_snapshot(snapshot);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(SerializeSnapshot)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
