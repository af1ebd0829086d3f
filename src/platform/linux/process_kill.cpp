#include "platform/process_kill.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/error.hpp"
#include "core/unicode.hpp"
#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"
#include "platform/linux/process_table.hpp"

namespace velto::platform {
namespace {

using linux_fd::UniqueFd;

// Through syscall(): the C library's <sys/pidfd.h> of Debian 12 declares
// these without C linkage, so a C++ program cannot link against them.
int open_pidfd(std::uint32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u)); }

int send_through_pidfd(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

KillFailure open_failure(std::string reason) { return {KillFailure::Stage::Open, std::move(reason)}; }

UniqueFd open_proc_dir(std::uint32_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid);
    return linux_fd::open_dir_at(AT_FDCWD, path.c_str());
}

std::optional<linux_proc::PidStat> read_stat(int pid_dir, std::string& buffer)
{
    if (!linux_fd::read_record_at(pid_dir, "stat", buffer)) return std::nullopt;
    return linux_proc::parse_pid_stat(buffer);
}

// This process and every process it runs under, up to the first one
// without a parent. A link that cannot be read ends the walk: a parent
// that vanished meanwhile has been replaced by another, which the next
// kill's walk finds.
bool is_self_or_ancestor(std::uint32_t pid)
{
    std::string buffer;
    std::uint64_t current = static_cast<std::uint64_t>(::getpid());
    // A cycle is impossible, but a bound keeps a strange /proc from looping.
    for (int depth = 0; depth < 4096 && current != 0; ++depth) {
        if (current == pid) return true;
        UniqueFd dir = open_proc_dir(static_cast<std::uint32_t>(current));
        if (!dir) return false;
        auto stat = read_stat(dir.get(), buffer);
        if (!stat) return false;
        current = stat->ppid;
    }
    return false;
}

// Whether the pid still names the process the caller saw. Read after the
// process handle was taken, so a match means the handle holds that process
// (or one that has ended, which the signal then reports).
std::optional<KillFailure> check_identity(const ProcessIdentity& target)
{
    UniqueFd dir = open_proc_dir(target.pid);
    if (!dir) return open_failure(system_error_text(ESRCH));
    std::string buffer;
    auto stat = read_stat(dir.get(), buffer);
    if (!stat) return open_failure(system_error_text(ESRCH));
    const std::optional<std::string> name = linux_proc::read_process_name(dir.get(), stat->comm);
    if (!name) return open_failure(system_error_text(ESRCH));
    if (stat->start_time != target.start_time || lossy_utf8(*name) != target.name)
        return open_failure("PID " + std::to_string(target.pid) + " now belongs to another process");
    return std::nullopt;
}

} // namespace

std::optional<KillFailure> terminate_process(const ProcessIdentity& target)
{
    if (target.pid == 0 || target.pid > static_cast<std::uint32_t>(INT_MAX))
        return open_failure(system_error_text(EINVAL));
    if (is_self_or_ancestor(target.pid))
        return KillFailure{KillFailure::Stage::Refused, "Velto does not end itself or a process it runs under"};

    // A process handle pins the process: once the identity matches, the
    // signal can only reach that process, never a later owner of the pid.
    UniqueFd handle(open_pidfd(target.pid));
    const bool pinned = static_cast<bool>(handle);
    if (!pinned && errno != ENOSYS) return open_failure(system_error_text(errno));
    if (auto mismatch = check_identity(target)) return mismatch;

    // Signal 0 only asks whether we may signal it: a process of another user
    // is refused here, as opening it for termination would be.
    const auto signal = [&](int number) {
        return pinned ? send_through_pidfd(handle.get(), number) : ::kill(static_cast<pid_t>(target.pid), number);
    };
    if (signal(0) != 0) return open_failure(system_error_text(errno));
    if (signal(SIGKILL) != 0) return KillFailure{KillFailure::Stage::Terminate, system_error_text(errno)};
    return std::nullopt;
}

} // namespace velto::platform
