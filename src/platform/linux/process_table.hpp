#pragma once
// The process table behind SystemInfo. Each process's stat and statm stay
// open from its first sight to its end and are read again in every refresh,
// which spares the kernel a path lookup, an open and a close per file; names
// are read once per process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"
#include "platform/process_cpu.hpp"
#include "platform/process_kill.hpp"
#include "platform/system_info.hpp"

namespace velto::platform::linux_proc {

class ProcessTable {
public:
    struct MachineTime {
        std::size_t processor_count = 0; // 0 when unknown
        // The machine's count of tasks created since boot, read before the
        // refresh; while it stands still no new process can have appeared.
        std::optional<std::uint64_t> forks;
    };

    // Only descriptors numbered below `descriptor_budget` are kept open
    // between refreshes; `first_refresh_stat_only` leaves statm to the second
    // refresh (see SystemInfoOptions).
    ProcessTable(int descriptor_budget, bool first_refresh_stat_only)
        : descriptor_budget_(descriptor_budget), stat_only_(first_refresh_stat_only)
    {}

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `proc_fd` is an open handle on the /proc folder, the same for every
    // refresh. `clock` times each process's read.
    void refresh(int proc_fd, MachineTime machine, const Clock& clock);

    const std::vector<ProcessEntry>& entries() const { return entries_; }

private:
    // One process instance. With its files kept open it is the process those
    // descriptors belong to for life; without them, the pid is the same
    // process only while its start time stays the same.
    struct Tracked {
        std::uint32_t pid = 0;
        // Both open, or both empty (over the budget); after a refresh that
        // read only stat, stat alone until the next one.
        linux_fd::UniqueFd stat_fd;
        linux_fd::UniqueFd statm_fd;
        std::uint64_t start_time = 0;
        std::string comm; // the kernel's name the full name was found for
        std::string name;
        ProcessCpu cpu;
    };

    // The current figures of one process, parsed from the buffers.
    struct Reading {
        PidStat stat; // its name points into stat_buffer_
        std::optional<std::uint64_t> resident_pages;
    };

    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };

    void list_processes(int proc_fd);
    // Whether the previous refresh's processes are this one's, but for those
    // that ended, which rereading them finds.
    bool listing_still_holds(const MachineTime& machine) const;
    // `known` is what the previous refresh had under this pid, if anything.
    void visit(int proc_fd, std::uint32_t pid, Tracked* known, MachineTime machine, const Clock& clock);
    // Nothing when the kept descriptors' process has ended (or reads nonsense).
    std::optional<Reading> reread(const Tracked& process);
    std::optional<Reading> read(int stat_fd, int statm_fd);
    // Opens the statm of a process kept with its stat alone; when it cannot
    // be kept, closes the stat too, so the process is read afresh.
    void open_left_statm(int proc_fd, Tracked& process) const;
    // Opens the process's folder and files anew.
    void read_afresh(int proc_fd, std::uint32_t pid, Tracked* known, MachineTime machine, const Clock& clock);
    void keep_within_budget(Tracked& process, linux_fd::UniqueFd& stat_fd, linux_fd::UniqueFd& statm_fd) const;
    // `read_at` is when the reading was made.
    void record(Tracked&& process, const Reading& reading, MachineTime machine,
                std::chrono::steady_clock::time_point read_at);

    int descriptor_budget_;
    bool stat_only_; // this refresh reads stat alone
    std::unique_ptr<DIR, DirCloser> listing_;
    std::vector<std::uint32_t> listed_; // this refresh's pids, in order
    // The fork count when listed_ was last known to hold every process.
    std::optional<std::uint64_t> listed_at_forks_;
    // Both ordered by pid, so a refresh walks them beside the listing.
    std::vector<Tracked> tracked_;  // the processes of the latest refresh
    std::vector<Tracked> previous_; // those of the one before, during a refresh
    std::vector<ProcessEntry> entries_;
    std::string stat_buffer_;
    std::string statm_buffer_;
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

// What the kill rule reads of one process below the /proc folder open as
// `proc_fd`: nothing when no process has the pid, or the one that has it has
// ended (also while it waits to be reaped).
std::optional<ProcessNow> read_process_now(int proc_fd, std::uint32_t pid);

} // namespace velto::platform::linux_proc
