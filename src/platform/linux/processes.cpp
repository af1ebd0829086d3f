#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"
#include "platform/linux/process_table.hpp"
#include "platform/native/processes.hpp"

namespace velto::platform::native {
namespace {

using linux_fd::UniqueFd;

// Through syscall(): the C library's <sys/pidfd.h> of Debian 12 declares
// these without C linkage, so a C++ program cannot link against them.
int open_pidfd(std::uint32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u)); }

int send_through_pidfd(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

std::optional<std::uint32_t> parse_pid(std::string_view text)
{
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid == 0) return std::nullopt;
    return pid;
}

// The entries of a folder whose names are numbers: pids, or a process's
// thread ids.
std::vector<std::uint32_t> numbered_entries(const char* folder)
{
    std::vector<std::uint32_t> numbers;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return numbers;
    while (const dirent* entry = ::readdir(dir))
        if (auto number = parse_pid(entry->d_name)) numbers.push_back(*number);
    ::closedir(dir);
    return numbers;
}

// /proc as it is now. A process's children are listed by each of its
// threads (the kernel's "children" files); on a kernel without those
// files they are found by every process's parent link.
class ProcLinks final : public ProcessLinks {
public:
    std::optional<ProcessLink> find(std::uint32_t pid) override
    {
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        if (!linux_fd::read_record_at(AT_FDCWD, path.c_str(), buffer_)) return std::nullopt;
        const std::optional<linux_proc::PidStat> stat = linux_proc::parse_pid_stat(buffer_);
        if (!stat) return std::nullopt;
        return ProcessLink{pid, static_cast<std::uint32_t>(stat->ppid), stat->start_time, std::string(stat->comm)};
    }

    std::vector<ProcessLink> children_of(std::uint32_t pid) override
    {
        std::vector<ProcessLink> children;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        bool listed = false;
        std::string text;
        for (const std::uint32_t task : numbered_entries(tasks.c_str())) {
            const std::string file = tasks + "/" + std::to_string(task) + "/children";
            if (!linux_fd::read_file_at(AT_FDCWD, file.c_str(), text)) continue;
            listed = true;
            std::string_view rest = text;
            while (!rest.empty()) {
                const std::size_t blank = rest.find(' ');
                if (auto child = parse_pid(rest.substr(0, blank)))
                    if (auto link = find(*child); link && link->parent == pid) children.push_back(std::move(*link));
                if (blank == std::string_view::npos) break;
                rest.remove_prefix(blank + 1);
            }
        }
        if (listed) return children;
        for (const ProcessLink& process : every_process())
            if (process.parent == pid) children.push_back(process);
        return children;
    }

private:
    const std::vector<ProcessLink>& every_process()
    {
        if (!everyone_) {
            everyone_.emplace();
            for (const std::uint32_t pid : numbered_entries("/proc"))
                if (auto link = find(pid)) everyone_->push_back(std::move(*link));
        }
        return *everyone_;
    }

    std::string buffer_;
    std::optional<std::vector<ProcessLink>> everyone_;
};

} // namespace

std::unique_ptr<ProcessLinks> system_process_links() { return std::make_unique<ProcLinks>(); }

std::span<const std::string_view> console_host_names() { return {}; }

Result<PinnedProcess> PinnedProcess::pin(std::uint32_t pid)
{
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return Error(system_error_text(EINVAL));
    const int pidfd = open_pidfd(pid);
    // A kernel without pidfds: the pid alone names the process.
    if (pidfd < 0 && errno != ENOSYS) return Error(system_error_text(errno));
    return PinnedProcess(pid, pidfd);
}

PinnedProcess::PinnedProcess(PinnedProcess&& other) noexcept
    : pid_(other.pid_), native_(std::exchange(other.native_, -1))
{}

PinnedProcess::~PinnedProcess()
{
    if (native_ >= 0) ::close(static_cast<int>(native_));
}

// Read after the process was pinned, so a match means the pin holds that
// process (or one that has ended, which the signal then reports).
Result<ProcessNow> PinnedProcess::identify() const
{
    const UniqueFd proc = linux_fd::open_dir_at(AT_FDCWD, "/proc");
    std::optional<ProcessNow> now = proc ? linux_proc::read_process_now(proc.get(), pid_) : std::nullopt;
    // One that has ended, waiting to be reaped, is no process to end.
    if (!now) return Error(system_error_text(ESRCH));
    return std::move(*now);
}

bool process_has_ended(std::uint32_t pid)
{
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // A signal still reaches a process that ended and waits to be reaped.
    std::string buffer;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    if (!linux_fd::read_record_at(AT_FDCWD, path.c_str(), buffer)) return false;
    const std::optional<linux_proc::PidStat> stat = linux_proc::parse_pid_stat(buffer);
    return stat && linux_proc::has_ended(*stat);
}

namespace {

// Whether the pinned process has ended: its pidfd turns readable then; by
// its pid alone, its stat shows it ended or is gone.
bool has_ended(std::uint32_t pid, int pidfd, std::chrono::milliseconds wait)
{
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(wait.count()));
        return ready > 0;
    }
    std::string buffer;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    if (!linux_fd::read_record_at(AT_FDCWD, path.c_str(), buffer)) return true;
    const std::optional<linux_proc::PidStat> stat = linux_proc::parse_pid_stat(buffer);
    if (!stat || linux_proc::has_ended(*stat)) return true;
    std::this_thread::sleep_for(wait);
    return false;
}

// The signal is only a request the kernel carries out later: the process
// ends once it has let go of its memory and files, or stays while it waits
// for the kernel in a call that cannot be broken off.
bool ended_within(std::uint32_t pid, int pidfd, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) return has_ended(pid, pidfd, std::chrono::milliseconds(0));
        // Without a pidfd the stat is looked at in short steps.
        if (has_ended(pid, pidfd, pidfd >= 0 ? left : std::min(left, std::chrono::milliseconds(5)))) return true;
    }
}

} // namespace

std::optional<KillFailure> PinnedProcess::terminate()
{
    const int pidfd = static_cast<int>(native_);
    const auto signal = [&](int number) {
        return pidfd >= 0 ? send_through_pidfd(pidfd, number) : ::kill(static_cast<pid_t>(pid_), number);
    };
    // Signal 0 only asks whether we may signal it: a process of another user
    // is refused here, as opening it for termination would be.
    if (signal(0) != 0) return KillFailure{KillFailure::Stage::Open, system_error_text(errno)};
    if (signal(SIGKILL) != 0) return KillFailure{KillFailure::Stage::Terminate, system_error_text(errno)};
    if (!ended_within(pid_, pidfd, kKillConfirmWait))
        return KillFailure{KillFailure::Stage::Lingering, std::string(kStillRunning)};
    return std::nullopt;
}

} // namespace velto::platform::native
