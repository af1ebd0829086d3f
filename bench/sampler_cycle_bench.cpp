// One sampler cycle with a large process table, against the least a process
// monitor that opens what it reads must do: open, read and close
// /proc/<pid>/stat and /proc/<pid>/statm of every process once. The cycle
// keeps those files open and reads them again, so it should cost well under
// that floor.
//
//   build/bin/velto-bench --benchmark_filter=SamplerCycle
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/sampler.hpp"
#include "platform/linux/descriptor_budget.hpp"
#include "plugin/host.hpp"
#include "plugin/manager.hpp"
#include "support/resident_memory.hpp"

namespace {

constexpr int kIdleChildren = 1000;

// Idle children that exist while the benchmark runs.
class IdleChildren {
public:
    explicit IdleChildren(int count)
    {
        const pid_t parent = getpid();
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid < 0) break;
            if (pid == 0) {
                // Gone with the benchmark even when it dies, and holding none
                // of its output pipes.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                int null = open("/dev/null", O_RDWR);
                for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
                execlp("sleep", "sleep", "infinity", static_cast<char*>(nullptr));
                _exit(127);
            }
            children_.push_back(pid);
        }
    }
    ~IdleChildren()
    {
        for (pid_t pid : children_) kill(pid, SIGKILL);
        for (pid_t pid : children_) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        }
    }
    IdleChildren(const IdleChildren&) = delete;
    IdleChildren& operator=(const IdleChildren&) = delete;
    std::size_t size() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The floor: every process's stat and statm, each opened, read once, closed.
std::size_t read_stat_and_statm_of_every_process()
{
    std::size_t bytes = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    char path[sizeof "/proc//statm" + sizeof(dirent::d_name)];
    char buffer[4096];
    while (dirent* item = readdir(proc)) {
        if (item->d_name[0] < '0' || item->d_name[0] > '9') continue;
        for (const char* file : {"stat", "statm"}) {
            snprintf(path, sizeof path, "/proc/%s/%s", item->d_name, file);
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) bytes += static_cast<std::size_t>(n);
            close(fd);
        }
    }
    closedir(proc);
    return bytes;
}

// Descriptors of this process open on some process's stat or statm.
int kept_process_files()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.starts_with("/proc/") && (target.ends_with("/stat") || target.ends_with("/statm"))) ++count;
    }
    return count;
}

velto::SamplerSettings bench_settings()
{
    velto::SamplerSettings settings;
    settings.lhm.url = "http://127.0.0.1:9"; // nothing answers; the monitor is off after the first cycle
    return settings;
}

// Alternates a sampler cycle and a floor pass so both see the same table,
// and reports the CPU time of each and their ratio.
void BM_SamplerCycleAgainstFloor(benchmark::State& state)
{
    IdleChildren children(kIdleChildren);
    velto::Sampler sampler(bench_settings(), velto::start_plugins);
    benchmark::DoNotOptimize(sampler.run_cycle()); // first sight of every process: names are read here
    double cycle_cpu = 0, floor_cpu = 0;
    std::size_t processes = 0;
    for (auto _ : state) {
        double start = thread_cpu_seconds();
        velto::Snapshot snapshot = sampler.run_cycle();
        double middle = thread_cpu_seconds();
        benchmark::DoNotOptimize(read_stat_and_statm_of_every_process());
        double end = thread_cpu_seconds();
        cycle_cpu += middle - start;
        floor_cpu += end - middle;
        processes = snapshot.processes.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["cycle_cpu_ms"] = cycle_cpu / n * 1e3;
    state.counters["floor_cpu_ms"] = floor_cpu / n * 1e3;
    state.counters["ratio"] = floor_cpu > 0 ? cycle_cpu / floor_cpu : 0;
    state.counters["rss_MiB"] = velto::test::resident_mib();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    state.counters["fd_limit"] = static_cast<double>(limit.rlim_cur);
    state.counters["fd_budget"] = velto::platform::linux_proc::descriptor_budget_for(limit.rlim_cur);
    state.counters["kept_fds"] = kept_process_files();
}
BENCHMARK(BM_SamplerCycleAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(100);

// The first cycle, which also reads every process's name; with the argument
// 1, each process's stat alone, as the terminal program's first cycle.
void BM_SamplerFirstCycle(benchmark::State& state)
{
    IdleChildren children(kIdleChildren);
    velto::platform::SystemInfoOptions system;
    system.first_refresh_stat_only = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        velto::Sampler sampler(bench_settings(), velto::start_plugins, system);
        state.ResumeTiming();
        benchmark::DoNotOptimize(sampler.run_cycle());
    }
}
BENCHMARK(BM_SamplerFirstCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// The wall time of a steady cycle with a plugin beside it: none, one that
// answers every poll at once, one that reads every poll and never answers
// (its poll times out after 2 s). The plugins run on their own thread: the
// three cycles should cost alike.
velto::PluginConfig shell_plugin(std::string name, std::string script)
{
    velto::PluginConfig plugin;
    plugin.name = std::move(name);
    plugin.command = "/bin/sh";
    plugin.args = {"-c", std::move(script)};
    return plugin;
}

void run_cycles_beside(benchmark::State& state, bool on_sampler_thread)
{
    velto::SamplerSettings settings = bench_settings();
    // awk reads its input in blocks (a shell's read takes a byte per call).
    if (state.range(0) == 1) settings.plugins = {shell_plugin("answers", "exec awk '{ print \"{}\"; fflush() }'")};
    if (state.range(0) == 2) settings.plugins = {shell_plugin("silent", "exec awk '{ n++ }'")};
    // The configured plugin alone, whatever the user has installed.
    const velto::PluginStarter start = [&](std::vector<velto::PluginConfig> configured) {
        auto manager =
            std::make_unique<velto::PluginManager>(std::move(configured), std::nullopt, std::nullopt,
                                                   velto::system_plugin_clock(), velto::PluginManager::Start::Later);
        if (!on_sampler_thread) return velto::PluginHost::start(std::move(manager));
        manager->start_all();
        return std::unique_ptr<velto::PluginStep>(std::move(manager));
    };
    velto::Sampler sampler(settings, start);
    benchmark::DoNotOptimize(sampler.run_cycle());
    for (auto _ : state) benchmark::DoNotOptimize(sampler.run_cycle());
}

void BM_SamplerCycleBesidePlugin(benchmark::State& state) { run_cycles_beside(state, false); }
BENCHMARK(BM_SamplerCycleBesidePlugin)
    ->ArgName("plugin")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

// The same with the plugin polled on the sampler's own thread, each cycle
// waiting for its reply or its time-out: how the cycle went before.
void BM_SamplerCycleWaitingForPlugin(benchmark::State& state) { run_cycles_beside(state, true); }
BENCHMARK(BM_SamplerCycleWaitingForPlugin)
    ->ArgName("plugin")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
