/*
 * Reads machine statistics from the proc files under a configurable root and keeps each refresh's
 * results for the accessors. State holds the cached /proc descriptor, one text buffer that every
 * read fills, and the stored results. The accessors return only what the last refresh stored.
 * refresh_cpu passes the fork count from /proc/stat to the next refresh_processes, which also
 * takes the processor count from the latest refresh_cpu. Network and volume counters are read
 * afresh on each call.
 */
#include "platform/system_info.hpp"

#include <fcntl.h>

#include "platform/linux/descriptor_budget.hpp"
#include "platform/linux/devices.hpp"
#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"
#include "platform/linux/process_table.hpp"
#include "platform/processor_load.hpp"

namespace velto::platform {

using linux_fd::UniqueFd;
using namespace linux_proc;

struct SystemInfo::State {
    State(int descriptor_budget, bool first_refresh_stat_only) : processes(descriptor_budget, first_refresh_stat_only)
    {}

    std::filesystem::path root;
    std::function<std::chrono::steady_clock::time_point()> clock;
    UniqueFd proc_fd;

    ProcessorLoad load;
    std::vector<ProcessorInfo> processors;
    std::vector<std::pair<unsigned, std::string>> brands;
    bool brands_read = false;
    // The machine's fork count from the latest refresh_cpu, not yet used by a
    // process refresh.
    std::optional<std::uint64_t> forks;

    MemoryInfo memory;
    SwapInfo swap;
    ProcessTable processes;
    // Overwritten by every read_proc_file; each caller parses it before the next read.
    std::string buffer;

    int proc()
    {
        // Opened once and cached; a failed open leaves proc_fd empty, so the next call tries
        // again.
        if (!proc_fd) proc_fd = linux_fd::open_dir_at(AT_FDCWD, (root / "proc").c_str());
        return proc_fd.get();
    }

    bool read_proc_file(const char* name)
    {
        int fd = proc();
        return fd >= 0 && linux_fd::read_file_at(fd, name, buffer);
    }

    const std::string& brand_of(unsigned id) const
    {
        for (const auto& [processor, brand] : brands) {
            if (processor == id) return brand;
        }
        static const std::string kNone;
        // An id missing from cpuinfo takes the first listed brand, and no brands at all gives an
        // empty string.
        return brands.empty() ? kNone : brands.front().second;
    }
};

SystemInfo::SystemInfo(SystemInfoOptions options)
    : state_(std::make_unique<State>(options.descriptor_budget ? *options.descriptor_budget
                                                               : raise_open_file_limit_for_budget(),
                                     options.first_refresh_stat_only))
{
    state_->root = std::move(options.root);
    state_->clock = options.clock ? std::move(options.clock) : [] { return std::chrono::steady_clock::now(); };
}

SystemInfo::~SystemInfo() = default;

void SystemInfo::refresh_cpu()
{
    State& s = *state_;
    // brands_read is set only after a successful read, so a failed cpuinfo read is retried on the
    // next refresh.
    if (!s.brands_read && s.read_proc_file("cpuinfo")) {
        s.brands = parse_cpu_brands(s.buffer);
        s.brands_read = true;
    }
    if (!s.read_proc_file("stat")) return; // every processor keeps its previous usage
    StatFile stat = parse_stat(s.buffer);
    s.forks = stat.forks;

    std::vector<ProcessorCounters> counters;
    counters.reserve(stat.processors.size());
    for (const ProcessorTimes& processor : stat.processors)
        counters.push_back({processor.id, processor.times.idle, processor.times.total});
    s.processors = s.load.update(counters);
    // Each result is paired with the counters entry at the same index to find its brand.
    for (std::size_t i = 0; i < s.processors.size(); ++i) s.processors[i].brand = s.brand_of(counters[i].id);
}

void SystemInfo::refresh_memory()
{
    State& s = *state_;
    // Cleared first, so a failed meminfo read leaves zeros rather than the previous values.
    s.memory = {};
    if (!s.read_proc_file("meminfo")) return;
    MeminfoValues values = parse_meminfo(s.buffer);
    s.memory.total_bytes = values.total.value_or(0);
    if (values.available) {
        s.memory.available_bytes = *values.available;
    } else {
        // Kernels before 3.14 do not estimate it; free plus page cache comes close.
        s.memory.available_bytes = values.free.value_or(0) + values.buffers.value_or(0) + values.cached.value_or(0);
    }
}

void SystemInfo::refresh_swap()
{
    State& s = *state_;
    // Unlike refresh_memory, a failed read or a missing swap field keeps the previous swap values.
    if (!s.read_proc_file("meminfo")) return;
    MeminfoValues values = parse_meminfo(s.buffer);
    if (!values.swap_total || !values.swap_free) return;
    s.swap.total_bytes = *values.swap_total;
    // Clamped: a free figure above the total, e.g. total 100 and free 120, gives 0 used rather
    // than wrapping.
    s.swap.used_bytes = *values.swap_total > *values.swap_free ? *values.swap_total - *values.swap_free : 0;
}

void SystemInfo::refresh_processes()
{
    State& s = *state_;
    int proc = s.proc();
    if (proc < 0) return;
    // Without a fork count left by refresh_cpu, /proc/stat is read here; processor_count stays 0
    // until refresh_cpu has run once.
    if (!s.forks && s.read_proc_file("stat")) s.forks = parse_stat(s.buffer).forks;
    ProcessTable::MachineTime machine;
    machine.processor_count = s.processors.size();
    machine.forks = s.forks;
    // Consumed, so the next process refresh does not reuse this count.
    s.forks.reset();
    s.processes.refresh(proc, machine, s.clock);
}

const std::vector<ProcessorInfo>& SystemInfo::processors() const { return state_->processors; }

MemoryInfo SystemInfo::memory() const { return state_->memory; }

SwapInfo SystemInfo::swap() const { return state_->swap; }

const std::vector<ProcessEntry>& SystemInfo::processes() const { return state_->processes.entries(); }

std::optional<std::vector<InterfaceCounters>> SystemInfo::network_interfaces() const
{
    return read_interfaces(state_->root);
}

std::vector<VolumeCounters> SystemInfo::volumes() const { return read_volumes(state_->root); }

} // namespace velto::platform
