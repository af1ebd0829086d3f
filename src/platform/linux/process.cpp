#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void ignore_broken_pipe_signal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

int current_process_id() { return static_cast<int>(::getpid()); }

bool process_exists(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

Result<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& args)
{
    ignore_broken_pipe_signal();

    Pipe input;
    Pipe output;
    if (int e = open_pipe(input)) return Error(system_error_text(e));
    if (int e = open_pipe(output)) return Error(system_error_text(e));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Descriptors other modules opened without close-on-exec stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE); // we ignore it; an ignored signal survives exec
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigmask(&attributes, &no_mask);
    // Its own group, so a plugin's helpers end with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int e = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (e != 0) return Error(system_error_text(e));

    close_fd(input.read_end);
    close_fd(output.write_end);
    set_non_blocking(input.write_end);
    set_non_blocking(output.read_end);
    return ChildProcess(pid, std::exchange(input.write_end, -1), std::exchange(output.read_end, -1));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1))
{
}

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
    if (r == 0) {
        ::kill(-pid_, SIGKILL);
        reap(pid_);
    }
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
    reap(pid_);
    pid_ = -1;
}

} // namespace velto::platform
