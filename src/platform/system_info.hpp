#pragma once
// The machine's processors, memory, processes, network interfaces and
// volumes, as the sampler reads them once per cycle.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::platform {

struct ProcessorInfo {
    std::string brand;  // identification text of the processor; empty when unknown
    float usage = 0.0f; // percent busy since the previous refresh
    // False at a processor's first refresh: with nothing to compare with,
    // its usage is 0 and measures nothing.
    bool measured = false;
};

struct MemoryInfo {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

struct SwapInfo {
    std::uint64_t total_bytes = 0;
    std::uint64_t used_bytes = 0;
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string name;               // the executable's file name (raw bytes from the system)
    float cpu_percent = 0.0f;       // of one logical processor, so it can exceed 100
    std::uint64_t memory_bytes = 0; // resident set
    // When the process started, in the system's own unit; with the pid it
    // names one process instance, so a reused pid is told apart.
    std::uint64_t start_time = 0;
    // One of the system's own threads, which no signal ends (Linux's kernel
    // threads); never on Windows.
    bool kernel_thread = false;
};

struct InterfaceCounters {
    std::string name;
    std::uint64_t rx_bytes = 0;
    std::uint64_t tx_bytes = 0;
};

struct VolumeCounters {
    std::string name; // label, or where it is mounted when it has none
    std::uint64_t read_bytes = 0;
    std::uint64_t written_bytes = 0;
};

struct SystemInfoOptions {
    // Where /proc, /sys and /dev are looked for; tests point it at a fixture tree.
    std::filesystem::path root = "/";
    // Decides the 200 ms rule of process CPU usage; tests step it by hand.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Each process's files stay open from its first sight to its end, for
    // processes whose descriptors get numbers below this budget; the numbers
    // above it stay free for the rest of the program, and a process beyond it
    // is opened and closed in every refresh. Unset: the open-file limit is
    // raised towards its hard limit and most of it is the budget.
    std::optional<int> descriptor_budget;
    // The first process refresh reads only each process's stat, its resident
    // set from stat's running count, so a first table is there sooner; statm
    // is opened and read from the second refresh on, which reads as it would
    // have without this.
    bool first_refresh_stat_only = false;
};

// Keeps what must survive between refreshes (processor and process counters,
// facts of each process that never change, each process's open files). Not
// thread-safe: one owner.
class SystemInfo {
public:
    explicit SystemInfo(SystemInfoOptions options = {});
    ~SystemInfo();
    SystemInfo(const SystemInfo&) = delete;
    SystemInfo& operator=(const SystemInfo&) = delete;

    // Each refresh absorbs every reading failure: a value that cannot be read
    // keeps its previous content or becomes 0, as documented per accessor.
    void refresh_cpu();
    void refresh_memory();
    void refresh_swap();
    void refresh_processes();

    // One entry per logical processor, in the system's order. A processor
    // whose counters cannot be read keeps its previous usage.
    const std::vector<ProcessorInfo>& processors() const;
    // Zero when unreadable.
    MemoryInfo memory() const;
    // The previous values when unreadable (zero before the first success).
    SwapInfo swap() const;
    // Every live process; one that vanished while it was read is left out.
    // No defined order.
    const std::vector<ProcessEntry>& processes() const;

    // Active wired and wireless interfaces with their cumulative byte
    // counters; nothing when the interface table cannot be read.
    std::optional<std::vector<InterfaceCounters>> network_interfaces() const;
    // Mounted fixed and removable volumes, one entry per volume, with their
    // cumulative bytes read and written (0 when unreadable).
    std::vector<VolumeCounters> volumes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velto::platform
