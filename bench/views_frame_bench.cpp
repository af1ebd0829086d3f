// One whole frame of the terminal interface at 160x45: draw_ui over an App
// with 1,000 processes, four plugins and full histories, then the changed-cell
// flush (written to /dev/null). Frames alternate between two snapshots, so
// the readouts and the rows change as they do when a snapshot arrives; the
// unchanged case is an idle frame. The chart panel shows the CPU candles
// unless a case picks another view.
//
//   build/bin/velto-bench --benchmark_filter=ViewsFrame
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "term/terminal.hpp"
#include "tui/app.hpp"
#include "tui/fold.hpp"
#include "ui/draw.hpp"

namespace {

using namespace velto;

constexpr term::Size kSize{160, 45};

Snapshot make_snapshot(unsigned seed)
{
    Snapshot s;
    s.hostname = "bench-host";
    s.cpu.name = "Bench CPU 16-Core";
    for (unsigned i = 0; i < 16; ++i) s.cpu.per_core_load.push_back(static_cast<float>((i * 7 + seed * 13) % 100));
    s.cpu.total_load = static_cast<float>(20 + seed % 60);
    s.cpu.temperature = 55.0f + static_cast<float>(seed % 30);
    s.cpu.power = 65.0f;
    s.memory = {42.5f + static_cast<float>(seed % 10), 13.6f, 32.0f, 3.2f};
    s.gpus.push_back(GpuStats{"Bench GPU", static_cast<float>(seed % 100), 4096.0f, 8192.0f, 61.0f, 120.0f});
    s.network.interfaces.push_back(InterfaceStats{"eth0", 1.5e6 + seed * 1000.0, 2.5e5});
    s.disk.total_read_bytes_per_sec = 3.0e6;
    s.disk.total_write_bytes_per_sec = 1.0e6 + seed;
    s.nvml_available = true;
    for (unsigned i = 0; i < 1000; ++i) {
        ProcessStats p;
        p.pid = 1000 + i;
        p.name = "process-" + std::to_string((i * 37 + seed) % 400);
        p.cpu_percent = static_cast<float>((i * 3 + seed) % 100) / 4.0f;
        p.memory_bytes = (std::uint64_t{i} * 7919 + seed) * 4096;
        if (i % 10 == 0) p.vram_bytes = std::uint64_t{i} << 20;
        p.category = static_cast<ProcessCategory>(i % 4);
        p.is_ai_workload = i % 4 == 1;
        p.ai_state = static_cast<AiState>(i % 4);
        s.processes.push_back(std::move(p));
    }
    for (int i = 0; i < 4; ++i) {
        PluginStatus plugin;
        plugin.name = plugin.display_name = "plugin-" + std::to_string(i);
        plugin.state = PluginState::Running;
        plugin.response.emplace();
        plugin.response->panels.push_back(
            Panel{"p", "P", {{"jobs", std::to_string(seed % 9), "warn"}, {"m", "llama", "normal"}}});
        plugin.response->metrics.push_back(Metric{"t", "tok/s", 40.0 + seed, ""});
        s.plugins.push_back(std::move(plugin));
    }
    return s;
}

class Bench {
public:
    Bench()
        : app_(Config{}, std::move(tui::make_history_rings(60).value()), TelemetryClient(),
               std::make_shared<std::atomic<std::uint64_t>>(500)),
          null_(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
          terminal_(platform::ConsoleHandle(null_), [] { return Result<term::Size>(kSize); })
    {
        tui::FoldState fold;
        for (unsigned i = 0; i < 80; ++i) tui::apply_snapshot(app_, make_snapshot(i), fold);
        app_.snapshot = make_snapshot(1);
        spare_ = make_snapshot(2);
    }
    ~Bench() { ::close(null_); }

    tui::App& app() { return app_; }
    // The other snapshot in, at the cost of a swap.
    void next_snapshot() { std::swap(app_.snapshot, spare_); }
    bool frame()
    {
        const auto now = std::chrono::system_clock::now();
        return static_cast<bool>(terminal_.draw([&](term::Buffer& frame) { ui::draw_ui(frame, app_, now); }));
    }

private:
    tui::App app_;
    int null_;
    term::Terminal terminal_;
    Snapshot spare_;
};

void run(benchmark::State& state, bool processes, bool changing, tui::ChartMetric metric = tui::ChartMetric::Cpu,
         bool horizon = false)
{
    Bench bench;
    bench.app().show_processes = processes;
    bench.app().chart_metric = metric;
    bench.app().horizon = horizon;
    bench.app().selection = 0;
    for (auto _ : state) {
        if (changing) bench.next_snapshot();
        if (!bench.frame()) state.SkipWithError("draw failed");
    }
}

void ViewsFrameDashboard(benchmark::State& state) { run(state, false, true); }
void ViewsFrameDashboardUnchanged(benchmark::State& state) { run(state, false, false); }
void ViewsFrameProcessView(benchmark::State& state) { run(state, true, true); }
// The chart panel's other views: the filled area with a second series, and
// the bars of the horizon.
void ViewsFrameDashboardAreaChart(benchmark::State& state) { run(state, false, true, tui::ChartMetric::Net); }
void ViewsFrameDashboardHorizonChart(benchmark::State& state) { run(state, false, true, tui::ChartMetric::Mem, true); }
BENCHMARK(ViewsFrameDashboard)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(ViewsFrameDashboardUnchanged)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(ViewsFrameDashboardAreaChart)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(ViewsFrameDashboardHorizonChart)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(ViewsFrameProcessView)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
