#include "platform/linux/process_table.hpp"

#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"

namespace velto::platform::linux_proc {
namespace {

// The kernel keeps at most this many bytes of a process's name.
constexpr std::size_t kCommLimit = 15;

constexpr auto kCpuRecomputeSpan = std::chrono::milliseconds(200);

std::string_view file_name_of(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool parse_pid(const char* text, std::uint32_t& pid)
{
    std::string_view view(text);
    if (view.empty() || view.front() < '0' || view.front() > '9') return false;
    auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), pid);
    return ec == std::errc() && end == view.data() + view.size() && pid != 0;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

} // namespace

std::string full_process_name(std::string_view comm, const std::optional<std::string>& exe_target,
                              std::string_view cmdline)
{
    if (comm.size() < kCommLimit) return std::string(comm);
    if (exe_target) {
        std::string_view exe = *exe_target;
        constexpr std::string_view kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.remove_suffix(kDeleted.size());
        std::string_view name = file_name_of(exe);
        if (name.starts_with(comm)) return std::string(name);
    }
    // A script's kernel name is the script's file name, which only the
    // command line still has in full; look at the first two words.
    for (int word = 0; word < 2 && !cmdline.empty(); ++word) {
        std::size_t end = cmdline.find('\0');
        std::string_view argument = cmdline.substr(0, end);
        std::string_view name = file_name_of(argument);
        if (name.starts_with(comm)) return std::string(name);
        if (end == std::string_view::npos) break;
        cmdline.remove_prefix(end + 1);
    }
    return std::string(comm);
}

std::optional<std::string> read_process_name(int pid_dir, std::string_view comm)
{
    if (comm.size() < kCommLimit) return std::string(comm);
    std::optional<std::string> exe = linux_fd::read_link_at(pid_dir, "exe");
    std::string cmdline;
    const bool have_cmdline = linux_fd::read_file_at(pid_dir, "cmdline", cmdline);
    // A failed read may mean the process ended under us; then its name is
    // not to be trusted and it is left out of this cycle.
    if ((!exe || !have_cmdline) && ::faccessat(pid_dir, "stat", F_OK, 0) != 0) return std::nullopt;
    return full_process_name(comm, exe, cmdline);
}

void ProcessTable::refresh(int proc_fd, MachineTime machine, std::chrono::steady_clock::time_point now)
{
    if (page_size_ == 0) {
        long size = ::sysconf(_SC_PAGESIZE);
        page_size_ = size > 0 ? static_cast<std::uint64_t>(size) : 4096;
    }
    ++generation_;
    entries_.clear();

    linux_fd::UniqueFd listing = linux_fd::open_dir_at(proc_fd, ".");
    if (!listing) return;
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return;
    listing.release();
    while (dirent* item = ::readdir(dir)) {
        std::uint32_t pid = 0;
        if (!parse_pid(item->d_name, pid)) continue;
        read_process(proc_fd, item->d_name, pid, machine, now);
    }
    ::closedir(dir);

    for (auto it = tracked_.begin(); it != tracked_.end();) {
        if (it->second.refresh_generation != generation_) it = tracked_.erase(it);
        else ++it;
    }
}

bool ProcessTable::read_process(int proc_fd, const char* pid_text, std::uint32_t pid, MachineTime machine,
                                std::chrono::steady_clock::time_point now)
{
    linux_fd::UniqueFd pid_dir = linux_fd::open_dir_at(proc_fd, pid_text);
    if (!pid_dir) return false; // ended since the folder was listed
    if (!linux_fd::read_record_at(pid_dir.get(), "stat", buffer_)) return false;
    std::optional<PidStat> stat = parse_pid_stat(buffer_);
    if (!stat) return false;
    const std::uint64_t cpu_ticks = stat->utime + stat->stime;

    auto found = tracked_.find(pid);
    if (found != tracked_.end() && found->second.start_time != stat->start_time) {
        tracked_.erase(found); // the id now belongs to another process
        found = tracked_.end();
    }
    if (found == tracked_.end()) {
        Tracked fresh;
        fresh.start_time = stat->start_time;
        std::optional<std::string> name = read_process_name(pid_dir.get(), stat->comm);
        if (!name) return false;
        fresh.comm = std::string(stat->comm);
        fresh.name = std::move(*name);
        fresh.cpu_ticks = cpu_ticks;
        fresh.machine_ticks = machine.total_ticks;
        fresh.computed_at = now;
        found = tracked_.emplace(pid, std::move(fresh)).first;
    } else {
        Tracked& known = found->second;
        // exec keeps the start time but changes the kernel's name: a child
        // first seen between fork and exec must not keep its parent's name.
        if (stat->comm != known.comm) {
            std::optional<std::string> name = read_process_name(pid_dir.get(), stat->comm);
            if (!name) return false;
            known.comm = std::string(stat->comm);
            known.name = std::move(*name);
        }
        if (now - known.computed_at >= kCpuRecomputeSpan) {
            const std::uint64_t machine_span = saturating_sub(machine.total_ticks, known.machine_ticks);
            const std::uint64_t process_span = saturating_sub(cpu_ticks, known.cpu_ticks);
            known.cpu_percent = machine_span == 0
                                    ? 0.0f
                                    : static_cast<float>(static_cast<double>(process_span) /
                                                         static_cast<double>(machine_span) * 100.0 *
                                                         static_cast<double>(machine.processor_count));
            known.cpu_ticks = cpu_ticks;
            known.machine_ticks = machine.total_ticks;
            known.computed_at = now;
        }
    }

    Tracked& process = found->second;
    process.refresh_generation = generation_;
    ProcessEntry entry;
    entry.pid = pid;
    entry.name = process.name;
    entry.cpu_percent = process.cpu_percent;
    entry.start_time = process.start_time;
    entry.memory_bytes = stat->rss_pages > UINT64_MAX / page_size_ ? UINT64_MAX : stat->rss_pages * page_size_;
    entries_.push_back(std::move(entry));
    return true;
}

} // namespace velto::platform::linux_proc
