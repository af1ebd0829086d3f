#pragma once
// Parsers for the text files of /proc. Each takes the whole file and never
// fails on a strange line: what cannot be parsed is skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform::linux_proc {

// Clock ticks of one processor line of /proc/stat.
struct CpuTimes {
    std::uint64_t total = 0; // every state but guest time, which user time already holds
    std::uint64_t idle = 0;  // idle plus waiting for I/O
};

struct ProcessorTimes {
    unsigned id = 0;
    CpuTimes times;
};

struct StatFile {
    std::optional<CpuTimes> all; // the "cpu" line
    std::vector<ProcessorTimes> processors;
    std::optional<std::uint64_t> forks; // the "processes" line: tasks created since boot
};

StatFile parse_stat(std::string_view text);

// The "model name" of each "processor" block, indexed by processor number.
// Blocks without a model name give empty text.
std::vector<std::pair<unsigned, std::string>> parse_cpu_brands(std::string_view text);

struct MeminfoValues {
    std::optional<std::uint64_t> total, available, free, buffers, cached, swap_total, swap_free; // bytes
};

MeminfoValues parse_meminfo(std::string_view text);

// The fields of /proc/<pid>/stat that we use.
struct PidStat {
    std::string_view comm; // between the first '(' and the last ')'
    char state = '?';
    std::uint64_t ppid = 0;
    std::uint64_t flags = 0; // the kernel's PF_* marks
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    std::uint64_t threads = 0;
    std::uint64_t start_time = 0;
    std::uint64_t rss_pages = 0; // the kernel's running count, which may lag well behind statm's
};

// Nothing when the line is cut or malformed.
std::optional<PidStat> parse_pid_stat(std::string_view text);

// One of the kernel's own threads (PF_KTHREAD): no signal ends it.
bool is_kernel_thread(const PidStat& stat);

// The process has ended and waits for its parent to reap it. A leader
// thread that ended while others run shows the same state, but its process
// still counts them and lives on.
bool has_ended(const PidStat& stat);

// The resident set of /proc/<pid>/statm, in pages (its second field);
// nothing when the line is cut or malformed.
std::optional<std::uint64_t> parse_pid_statm_resident(std::string_view text);

struct NetDevLine {
    std::string name;
    std::uint64_t rx_bytes = 0;
    std::uint64_t tx_bytes = 0;
};

// Nothing when the text is not an interface table at all.
std::optional<std::vector<NetDevLine>> parse_net_dev(std::string_view text);

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mount_point; // octal escapes undone
    std::string fs_type;
    std::string source;
};

std::vector<MountEntry> parse_mountinfo(std::string_view text);

struct DiskCounters {
    unsigned major = 0;
    unsigned minor = 0;
    std::uint64_t sectors_read = 0; // 512-byte units whatever the device's sector size
    std::uint64_t sectors_written = 0;
};

std::vector<DiskCounters> parse_diskstats(std::string_view text);

// Undoes the \xHH escapes udev writes into /dev/disk/by-label names.
std::string decode_udev_label(std::string_view name);

} // namespace velto::platform::linux_proc
