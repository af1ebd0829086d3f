#include "platform/process.hpp"

#include "platform/live_children.hpp"
#include "platform/termination.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace velto::platform {
namespace {

void close_fd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Keeps pipe ends off 0-2: a dup2 onto the same number would not clear
// close-on-exec, and the child would start without that stream.
int move_above_standard_streams(int fd)
{
    if (fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe()
    {
        close_fd(read_end);
        close_fd(write_end);
    }
};

int open_pipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read_end = move_above_standard_streams(fds[0]);
    pipe.write_end = move_above_standard_streams(fds[1]);
    if (pipe.read_end < 0 || pipe.write_end < 0) return errno;
    return 0;
}

void set_non_blocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits for `events` on `fd` until `deadline`; false when it passed first.
bool wait_ready(int fd, short events, Deadline deadline)
{
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd entry{fd, events, 0};
        int n = ::ppoll(&entry, 1, &timeout, nullptr);
        if (n > 0) return true; // ready, hung up or in error: the next call tells
        if (n < 0 && errno != EINTR) return true;
    }
}

void reap(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

void kill_group(ChildGroup group) noexcept { ::kill(-static_cast<pid_t>(group), SIGKILL); }

// Listed while it runs; started while the program ends, it is killed at once.
void list_group(int pgid)
{
    if (list_live_child(pgid, pgid)) kill_group(pgid);
}

// Before the leader is reaped: once it is, the group's id may be reused.
void unlist_group(int pgid) { unlist_live_child(pgid); }

// Where a bare name is looked for, as the C library's path search does;
// with a slash, the name alone.
std::vector<std::string> program_candidates(const std::string& program)
{
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    for (;;) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        candidates.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + program);
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return candidates;
}

struct ChildSetup {
    pid_t parent;
    int stdin_fd;
    int stdout_fd;
    int status_fd;
    const char* const* candidates;
    std::size_t candidate_count;
    char* const* argv;
};

// Tells the parent why the child cannot run the program.
[[noreturn]] void report_and_exit(int status_fd, int error)
{
    [[maybe_unused]] const ssize_t n = ::write(status_fd, &error, sizeof error);
    ::_exit(127);
}

// The child between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_child(const ChildSetup& s)
{
    // Its own group, so a plugin's helpers end with it.
    if (::setpgid(0, 0) != 0) report_and_exit(s.status_fd, errno);
    // Killed when the thread that started it ends: the whole program killed
    // outright (SIGKILL) takes its children along. If the parent is already
    // gone, the signal will never come.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(s.status_fd, errno);
    if (::getppid() != s.parent) ::_exit(127);

    // The parent's handlers are not the child's; SIGPIPE, which the parent
    // ignores, is the child's to act on (an ignored signal survives exec).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        const bool handled =
            (current.sa_flags & SA_SIGINFO) != 0 || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (handled || sig == SIGPIPE) ::sigaction(sig, &default_action, nullptr);
    }

    if (::dup2(s.stdin_fd, STDIN_FILENO) < 0 || ::dup2(s.stdout_fd, STDOUT_FILENO) < 0)
        report_and_exit(s.status_fd, errno);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0 || ::dup2(null_fd, STDERR_FILENO) < 0) report_and_exit(s.status_fd, errno);
    // Descriptors other modules opened without close-on-exec stay ours; the
    // status pipe stays open until the exec closes it.
    if (s.status_fd > 3) ::close_range(3, static_cast<unsigned>(s.status_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(s.status_fd) + 1, ~0U, 0);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int error = ENOENT;
    bool denied = false;
    for (std::size_t i = 0; i < s.candidate_count; ++i) {
        ::execve(s.candidates[i], s.argv, environ);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT) {
            report_and_exit(s.status_fd, error); // the program was found and cannot run
        }
    }
    report_and_exit(s.status_fd, denied ? EACCES : error);
}

} // namespace

void ignore_broken_pipe_signal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

int current_process_id() { return static_cast<int>(::getpid()); }

bool process_exists(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

void kill_child_groups_for_exit() noexcept { end_live_children(kill_group); }

namespace {

void end_child_groups(Ending) noexcept { kill_child_groups_for_exit(); }

} // namespace

void kill_child_groups_on_termination_signals()
{
    add_termination_cleanup(CleanupStep::EndChildGroups, end_child_groups);
}

Result<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& args)
{
    ignore_broken_pipe_signal();
    if (program.empty()) return Error(system_error_text(ENOENT));

    Pipe input;
    Pipe output;
    Pipe exec_status; // the child's errno when it could not exec; closed by a successful exec
    if (int e = open_pipe(input)) return Error(system_error_text(e));
    if (int e = open_pipe(output)) return Error(system_error_text(e));
    if (int e = open_pipe(exec_status)) return Error(system_error_text(e));

    // Everything the child needs is made here: between fork and exec it may
    // only make async-signal-safe calls, so no allocation.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> candidates = program_candidates(program);
    std::vector<const char*> candidate_paths;
    candidate_paths.reserve(candidates.size());
    for (const std::string& candidate : candidates) candidate_paths.push_back(candidate.c_str());
    ChildSetup setup{::getpid(),
                     input.read_end,
                     output.write_end,
                     exec_status.write_end,
                     candidate_paths.data(),
                     candidate_paths.size(),
                     argv.data()};

    // No handler of ours may run in the child before its exec.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) run_child(setup);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return Error(system_error_text(fork_error));
    list_group(pid);

    close_fd(input.read_end);
    close_fd(output.write_end);
    close_fd(exec_status.write_end);
    int exec_error = 0;
    ssize_t n;
    do {
        n = ::read(exec_status.read_end, &exec_error, sizeof exec_error);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        unlist_group(pid);
        reap(pid);
        return Error(system_error_text(exec_error));
    }

    set_non_blocking(input.write_end);
    set_non_blocking(output.read_end);
    return ChildProcess(pid, std::exchange(input.write_end, -1), std::exchange(output.read_end, -1));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1))
{}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release()
{
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    terminate_and_reap();
}

bool ChildProcess::has_stdin() const { return stdin_fd_ >= 0; }

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

WriteResult ChildProcess::write_input(std::string_view bytes, Deadline deadline)
{
    WriteResult result;
    if (stdin_fd_ < 0) {
        result.kind = WriteResult::Kind::Closed;
        return result;
    }
    while (result.written < bytes.size()) {
        ssize_t n = ::write(stdin_fd_, bytes.data() + result.written, bytes.size() - result.written);
        if (n > 0) {
            result.written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result.kind = WriteResult::Kind::Failed;
            result.error = errno;
            return result;
        }
        if (!wait_ready(stdin_fd_, POLLOUT, deadline)) {
            result.kind = WriteResult::Kind::TimedOut;
            return result;
        }
    }
    result.kind = WriteResult::Kind::Done;
    return result;
}

ReadResult ChildProcess::read_output(char* buffer, std::size_t capacity, Deadline deadline)
{
    ReadResult result;
    if (stdout_fd_ < 0) {
        result.kind = ReadResult::Kind::End;
        return result;
    }
    for (;;) {
        ssize_t n = ::read(stdout_fd_, buffer, capacity);
        if (n > 0) {
            result.kind = ReadResult::Kind::Data;
            result.size = static_cast<std::size_t>(n);
            return result;
        }
        if (n == 0) {
            result.kind = ReadResult::Kind::End;
            return result;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            result.kind = ReadResult::Kind::Failed;
            result.error = errno;
            return result;
        }
        if (!wait_ready(stdout_fd_, POLLIN, deadline)) {
            result.kind = ReadResult::Kind::TimedOut;
            return result;
        }
    }
}

bool ChildProcess::is_running()
{
    if (pid_ < 0) return false;
    siginfo_t info{};
    // WNOWAIT: the pid stays ours until the group's leftovers are killed.
    int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == 0) return true;
    if (r == 0) ::kill(-pid_, SIGKILL);
    unlist_group(pid_);
    if (r == 0) reap(pid_);
    pid_ = -1;
    return false;
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (is_running()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ChildProcess::terminate_and_reap()
{
    if (pid_ < 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL); // in case it left its group
    unlist_group(pid_);
    reap(pid_);
    pid_ = -1;
}

} // namespace velto::platform
