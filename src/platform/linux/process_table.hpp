#pragma once
// The process table behind SystemInfo: one read of /proc/<pid>/stat per
// process and cycle; names are read once per process instance.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/system_info.hpp"

namespace velto::platform::linux_proc {

class ProcessTable {
public:
    struct MachineTime {
        std::uint64_t total_ticks = 0; // every processor's ticks of every state, summed
        std::size_t processor_count = 0;
    };

    // `proc_fd` is an open handle on the /proc folder.
    void refresh(int proc_fd, MachineTime machine, std::chrono::steady_clock::time_point now);

    const std::vector<ProcessEntry>& entries() const { return entries_; }

private:
    // What we keep of one process instance; a pid is the same process only
    // while its start time stays the same.
    struct Tracked {
        std::uint64_t start_time = 0;
        std::string comm; // the kernel's name the full name was found for
        std::string name;
        std::uint64_t cpu_ticks = 0;     // the process's user+system ticks when usage was last computed
        std::uint64_t machine_ticks = 0; // the machine's ticks at that moment
        std::chrono::steady_clock::time_point computed_at;
        float cpu_percent = 0.0f;
        std::uint64_t refresh_generation = 0;
    };

    // Reads one process; false when it vanished or its files make no sense.
    bool read_process(int proc_fd, const char* pid_text, std::uint32_t pid, MachineTime machine,
                      std::chrono::steady_clock::time_point now);

    std::unordered_map<std::uint32_t, Tracked> tracked_;
    std::vector<ProcessEntry> entries_;
    std::uint64_t generation_ = 0;
    std::string buffer_;
    std::uint64_t page_size_ = 0;
};

// The full name of a process whose kernel name may be cut at 15 bytes: the
// executable's file name, or that of the first command-line words, when it
// starts with the kernel's name; else the kernel's name. Exposed for tests.
std::string full_process_name(std::string_view comm, const std::optional<std::string>& exe_target,
                              std::string_view cmdline);

// The full name of the process whose /proc folder `pid_dir` is open, given
// the kernel's name from its stat; nothing when it ended meanwhile.
std::optional<std::string> read_process_name(int pid_dir, std::string_view comm);

} // namespace velto::platform::linux_proc
