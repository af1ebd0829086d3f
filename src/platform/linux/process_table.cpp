#include "platform/linux/process_table.hpp"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

#include "core/unicode.hpp"

namespace velto::platform::linux_proc {
namespace {

// The kernel keeps at most this many bytes of a process's name.
constexpr std::size_t kCommLimit = 15;

// The kernel's unit of process CPU time, per second.
double ticks_per_second()
{
    static const double ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<double>(value) : 100.0;
    }();
    return ticks;
}

// A process's use is measured against the time between its own reads.
ProcessCpuReading cpu_reading(const PidStat& stat, std::chrono::steady_clock::time_point read_at)
{
    return {.at = read_at,
            .busy_seconds = static_cast<double>(stat.utime + stat.stime) / ticks_per_second(),
            .clock_seconds = std::chrono::duration<double>(read_at.time_since_epoch()).count(),
            .threads = stat.threads};
}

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

linux_fd::UniqueFd open_process_folder(int proc_fd, std::uint32_t pid)
{
    char name[16];
    *std::to_chars(name, name + sizeof name - 1, pid).ptr = '\0';
    return linux_fd::open_dir_at(proc_fd, name);
}

// Opens "<pid>/<file>" below the /proc folder.
linux_fd::UniqueFd open_process_file(int proc_fd, std::uint32_t pid, std::string_view file)
{
    char path[32];
    char* end = std::to_chars(path, path + 16, pid).ptr;
    *end++ = '/';
    *std::copy(file.begin(), file.end(), end) = '\0';
    return linux_fd::open_file_at(proc_fd, path);
}

bool name_may_be_cut(std::string_view comm) { return comm.size() >= kCommLimit; }

} // namespace

std::string full_process_name(std::string_view comm, const std::optional<std::string>& exe_target,
                              std::string_view cmdline)
{
    if (!name_may_be_cut(comm)) return std::string(comm);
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
    if (!name_may_be_cut(comm)) return std::string(comm);
    std::optional<std::string> exe = linux_fd::read_link_at(pid_dir, "exe");
    std::string cmdline;
    const bool have_cmdline = linux_fd::read_file_at(pid_dir, "cmdline", cmdline);
    // A failed read may mean the process ended under us; then its name is
    // not to be trusted and it is left out of this cycle.
    if ((!exe || !have_cmdline) && ::faccessat(pid_dir, "stat", F_OK, 0) != 0) return std::nullopt;
    return full_process_name(comm, exe, cmdline);
}

std::optional<ProcessNow> read_process_now(int proc_fd, std::uint32_t pid)
{
    const linux_fd::UniqueFd dir = linux_fd::open_dir_at(proc_fd, std::to_string(pid).c_str());
    if (!dir) return std::nullopt;
    std::string buffer;
    if (!linux_fd::read_record_at(dir.get(), "stat", buffer)) return std::nullopt;
    const std::optional<PidStat> stat = parse_pid_stat(buffer);
    if (!stat || has_ended(*stat)) return std::nullopt;
    const std::optional<std::string> name = read_process_name(dir.get(), stat->comm);
    if (!name) return std::nullopt;
    // The name as the sampler's snapshot shows it.
    return ProcessNow{ProcessIdentity{pid, lossy_utf8(*name), stat->start_time}, is_kernel_thread(*stat)};
}

void ProcessTable::refresh(int proc_fd, MachineTime machine, const Clock& clock)
{
    if (page_size_ == 0) {
        long size = ::sysconf(_SC_PAGESIZE);
        page_size_ = size > 0 ? static_cast<std::uint64_t>(size) : 4096;
    }
    if (!listing_still_holds(machine)) list_processes(proc_fd);

    entries_.clear();
    entries_.reserve(listed_.size());
    std::swap(previous_, tracked_);
    tracked_.clear();
    tracked_.reserve(listed_.size());
    auto known = previous_.begin();
    for (std::uint32_t pid : listed_) {
        while (known != previous_.end() && known->pid < pid) ++known;
        visit(proc_fd, pid, known != previous_.end() && known->pid == pid ? &*known : nullptr, machine, clock);
    }
    // Processes no longer listed, or found ended, close their descriptors
    // here. The list's room goes too: kept, it would stay resident between
    // refreshes as a second copy of the table's size.
    previous_ = std::vector<Tracked>();

    // A pid that was not read (ended, or could not be opened) makes the next
    // refresh list /proc again rather than trust this list.
    const bool every_pid_read = tracked_.size() == listed_.size();
    listed_at_forks_ = every_pid_read ? machine.forks : std::nullopt;
    stat_only_ = false;
}

bool ProcessTable::listing_still_holds(const MachineTime& machine) const
{
    // Every new process is a fork, and the kernel counts each one before the
    // child shows in /proc; the count was read before this refresh, so an
    // unchanged count means the listing would name no pid we do not have.
    return listing_ && machine.forks && listed_at_forks_ == machine.forks;
}

void ProcessTable::list_processes(int proc_fd)
{
    if (listing_) {
        ::rewinddir(listing_.get());
    } else if (linux_fd::UniqueFd folder = linux_fd::open_dir_at(proc_fd, ".")) {
        if (DIR* dir = ::fdopendir(folder.get())) {
            folder.release();
            listing_.reset(dir);
        }
    }
    // The whole listing first: read in one go it costs the kernel a good
    // deal less than spread between the reads of every process.
    listed_.clear();
    if (!listing_) return;
    while (dirent* item = ::readdir(listing_.get())) {
        std::uint32_t pid = 0;
        if (parse_pid(item->d_name, pid)) listed_.push_back(pid);
    }
    // /proc lists pids in rising order; another folder (a test tree) may not.
    if (!std::is_sorted(listed_.begin(), listed_.end())) {
        std::sort(listed_.begin(), listed_.end());
        listed_.erase(std::unique(listed_.begin(), listed_.end()), listed_.end());
    }
}

void ProcessTable::visit(int proc_fd, std::uint32_t pid, Tracked* known, MachineTime machine, const Clock& clock)
{
    if (known != nullptr && known->stat_fd && !known->statm_fd) open_left_statm(proc_fd, *known);
    if (known != nullptr && known->stat_fd) {
        Tracked& process = *known;
        std::optional<Reading> reading = reread(process);
        // exec keeps the process but changes the kernel's name: a child first
        // seen between fork and exec must not keep its parent's name.
        if (reading && reading->stat.comm != process.comm) {
            // The folder is opened by pid; reading the kept files after that
            // shows the pid was still this process's when it was opened.
            linux_fd::UniqueFd folder = open_process_folder(proc_fd, pid);
            reading = folder ? reread(process) : std::nullopt;
            std::optional<std::string> name =
                reading ? read_process_name(folder.get(), reading->stat.comm) : std::nullopt;
            if (name) {
                process.comm = std::string(reading->stat.comm);
                process.name = std::move(*name);
            } else {
                reading.reset();
            }
        }
        if (reading) {
            record(std::move(process), *reading, machine, clock());
            return;
        }
        // That process has ended; the pid, still listed, may already be
        // another's. Its descriptors close with the rest of the previous table.
        known = nullptr;
    }
    read_afresh(proc_fd, pid, known, machine, clock);
}

std::optional<ProcessTable::Reading> ProcessTable::read(int stat_fd, int statm_fd)
{
    std::optional<std::string_view> stat_text = linux_fd::reread_record(stat_fd, stat_buffer_);
    std::optional<PidStat> stat = stat_text ? parse_pid_stat(*stat_text) : std::nullopt;
    if (!stat) return std::nullopt;
    Reading reading{*stat, std::nullopt};
    if (statm_fd < 0) return reading;
    if (std::optional<std::string_view> statm_text = linux_fd::reread_record(statm_fd, statm_buffer_))
        reading.resident_pages = parse_pid_statm_resident(*statm_text);
    return reading;
}

std::optional<ProcessTable::Reading> ProcessTable::reread(const Tracked& process)
{
    // A failed read is ESRCH, the end of the process. A live process's files
    // never read empty or change their start time; a test tree's may, and
    // that too is another process.
    std::optional<Reading> reading = read(process.stat_fd.get(), process.statm_fd.get());
    if (!reading || !reading->resident_pages || reading->stat.start_time != process.start_time) return std::nullopt;
    return reading;
}

void ProcessTable::open_left_statm(int proc_fd, Tracked& process) const
{
    // Opened by path like a first sight's; the kept stat is read after it,
    // and reads only while its process lives, so a pid reused meanwhile is
    // found out there.
    linux_fd::UniqueFd statm_fd = open_process_file(proc_fd, process.pid, "statm");
    if (statm_fd && statm_fd.get() < descriptor_budget_)
        process.statm_fd = std::move(statm_fd);
    else
        process.stat_fd.reset();
}

void ProcessTable::read_afresh(int proc_fd, std::uint32_t pid, Tracked* known, MachineTime machine, const Clock& clock)
{
    // Opened by path, without a handle on the process's folder: that would
    // cost an open and a close more per process, most of the first refresh's
    // work. stat is read after statm was opened, and a process whose stat
    // still reads then held its pid when statm was opened: both files are
    // its own, even when the pid is reused meanwhile.
    linux_fd::UniqueFd stat_fd = open_process_file(proc_fd, pid, "stat");
    if (!stat_fd) return; // ended since the folder was listed
    linux_fd::UniqueFd statm_fd = stat_only_ ? linux_fd::UniqueFd() : open_process_file(proc_fd, pid, "statm");
    std::optional<Reading> reading = read(stat_fd.get(), statm_fd.get());
    if (!reading) return;

    Tracked fresh;
    // Under the same pid, another start time is another process.
    Tracked* process = known != nullptr && known->start_time == reading->stat.start_time ? known : &fresh;
    if (process == &fresh || reading->stat.comm != process->comm) {
        if (name_may_be_cut(reading->stat.comm)) {
            // The same proof for the folder the rest of the name is read in.
            linux_fd::UniqueFd folder = open_process_folder(proc_fd, pid);
            const std::uint64_t start_time = reading->stat.start_time;
            reading = folder ? read(stat_fd.get(), statm_fd.get()) : std::nullopt;
            if (!reading || reading->stat.start_time != start_time) return;
            std::optional<std::string> name = read_process_name(folder.get(), reading->stat.comm);
            if (!name) return;
            process->name = std::move(*name);
        } else {
            process->name = std::string(reading->stat.comm);
        }
        process->comm = std::string(reading->stat.comm);
    }
    const auto read_at = clock();
    if (process == &fresh) {
        fresh.pid = pid;
        fresh.start_time = reading->stat.start_time;
        fresh.cpu.start(cpu_reading(reading->stat, read_at));
    }
    keep_within_budget(*process, stat_fd, statm_fd);
    record(std::move(*process), *reading, machine, read_at);
}

void ProcessTable::keep_within_budget(Tracked& process, linux_fd::UniqueFd& stat_fd, linux_fd::UniqueFd& statm_fd) const
{
    // New descriptors take the lowest free numbers, so one numbered at or
    // above the budget means every number below it is taken: keeping it would
    // eat into what the rest of the program needs. Kept ones are all below
    // the budget, so they can never number more than it.
    if (!stat_fd || stat_fd.get() >= descriptor_budget_) return;
    if (stat_only_) {
        process.stat_fd = std::move(stat_fd);
        return;
    }
    if (!statm_fd || statm_fd.get() >= descriptor_budget_) return;
    process.stat_fd = std::move(stat_fd);
    process.statm_fd = std::move(statm_fd);
}

void ProcessTable::record(Tracked&& process, const Reading& reading, MachineTime machine,
                          std::chrono::steady_clock::time_point read_at)
{
    process.cpu.update(cpu_reading(reading.stat, read_at), machine.processor_count);
    // An ended process is kept, so the listing still holds it, but shown as
    // nothing: it runs no more, and no signal can reach it.
    const bool ended = has_ended(reading.stat);
    tracked_.push_back(std::move(process));
    if (ended) return;
    const Tracked& kept = tracked_.back();

    // statm's resident set is exact; stat's is the kernel's running count,
    // kept only for a process whose statm cannot be read.
    const std::uint64_t pages = reading.resident_pages.value_or(reading.stat.rss_pages);
    ProcessEntry entry;
    entry.pid = kept.pid;
    entry.name = kept.name;
    entry.cpu_percent = kept.cpu.percent();
    entry.start_time = kept.start_time;
    entry.kernel_thread = is_kernel_thread(reading.stat);
    entry.memory_bytes = pages > UINT64_MAX / page_size_ ? UINT64_MAX : pages * page_size_;
    entries_.push_back(std::move(entry));
}

} // namespace velto::platform::linux_proc
