#include "platform/process.hpp"

#include "platform/linux/child_keeper.hpp"
#include "platform/live_children.hpp"
#include "platform/random.hpp"
#include "platform/termination.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// How long a keeper told to end may take before it is killed: its work is a
// few kills and looks through /proc, done at once unless it is held up. As
// long, and no longer, a start waits while its keeper, or the child before
// its exec, is stopped (by another process, say).
constexpr std::chrono::milliseconds kKeeperGrace{2000};

// How long a start waits for its keeper in all: this program started again
// as the keeper may take seconds to report on a busy machine (a large build
// under the sanitizers more than one), but is not waited for without end.
constexpr std::chrono::seconds kKeeperStartLimit{30};

// Whether the keeper has ended, left unreaped so its pid stays its own.
bool keeper_has_ended(int keeper)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(keeper), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// A stopped keeper does nothing until it is continued: waiting for it
// would wait on whoever stopped it (its own plugin can).
bool is_stopped(int pid)
{
    keeper::StatHead head;
    return keeper::read_stat_head(pid, head) && (head.state == 'T' || head.state == 't');
}

// Waits up to `limit` for a keeper to end, unreaped; false when it has not,
// at once when it is stopped.
bool keeper_ends_within(int keeper, std::chrono::milliseconds limit)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(keeper), 0u));
    const auto until = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    for (;;) {
        if ((ended = keeper_has_ended(keeper)) || is_stopped(keeper)) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        // In slices, so a stop that comes meanwhile is seen; without a pidfd
        // (an old kernel) in short ones.
        const auto slice = std::min(left, std::chrono::milliseconds(pidfd >= 0 ? 50 : 5));
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(slice.count()));
        } else {
            std::this_thread::sleep_for(slice);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return ended;
}

// Reaps a keeper that has ended. It always exits by itself once its work is
// done, so one ended by a signal was killed before it: what carries its
// mark is ended first, while the keeper's pid cannot name another process.
void reap_ended_keeper(int keeper, const std::string& mark)
{
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(keeper), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) end_left_by_lost_keeper(mark);
    reap(keeper);
}

// Whether the keeper's child has ended (a zombie until the keeper reaps it,
// which the keeper does last): its pid names no other process meanwhile.
bool has_ended(int pid)
{
    keeper::StatHead head;
    return !keeper::read_stat_head(pid, head) || head.state == 'Z' || head.state == 'X';
}

// A listed child's group is its keeper, which ends the child and all it
// started: the keeper is ours until reaped, so its pid names no other process.
// A stopped keeper would end nothing, and killed it could end only what
// carries its mark: it is let go on first.
void end_keeper(ChildGroup keeper) noexcept
{
    ::kill(static_cast<pid_t>(keeper), SIGCONT);
    ::kill(static_cast<pid_t>(keeper), SIGTERM);
}

// Reaps a keeper told to end; one that has not ended within the grace (held
// up, or stopped again at once) is killed, and what it would have ended is
// found by its mark.
void reap_told_keeper(int keeper, const std::string& mark)
{
    if (!keeper_ends_within(keeper, kKeeperGrace)) ::kill(keeper, SIGKILL);
    reap_ended_keeper(keeper, mark);
}

// Listed while it runs; started while the program ends, it is ended at once.
void list_child(int pid, int keeper)
{
    if (list_live_child(pid, keeper)) end_keeper(keeper);
}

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

// A keeper's mark: random, so that no process carries it that was not
// started under that keeper (platform/linux/child_keeper.hpp).
Result<std::string> new_keeper_mark()
{
    unsigned char bytes[16];
    if (Status s = random_bytes(bytes, sizeof bytes); !s) return std::move(s).error();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string mark;
    for (const unsigned char byte : bytes) {
        mark += kDigits[byte >> 4];
        mark += kDigits[byte & 0x0f];
    }
    return mark;
}

// The keeper's arguments (platform/linux/child_keeper.hpp).
std::vector<std::string> keeper_arguments(const std::string& mark, const std::string& program,
                                          const std::vector<std::string>& args)
{
    const std::vector<std::string> candidates = program_candidates(program);
    std::vector<std::string> all{keeper::kName, std::to_string(::getpid()), mark, std::to_string(candidates.size())};
    all.insert(all.end(), candidates.begin(), candidates.end());
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// What the keeper and its child noted on the status pipe.
struct StartNotes {
    enum class End { Closed, Stopped, TimedOut };
    End end = End::Closed; // Closed: the child runs its program, or nothing does
    int pid = -1;          // the child's (Started)
    int error = 0;         // why it cannot run (Failed)
};

// How often a start looks whether what it waits for is stopped.
constexpr std::chrono::milliseconds kStopLook{50};

// Reads the notes until the pipe closes: a keeper stopped before it reports,
// or a child before its exec, holds the start up for kKeeperGrace at most,
// and nothing for more than kKeeperStartLimit.
StartNotes read_start_notes(int fd, int keeper)
{
    set_non_blocking(fd);
    const auto begin = std::chrono::steady_clock::now();
    auto looked = begin;
    auto stopped_for = std::chrono::steady_clock::duration::zero();
    StartNotes notes;
    for (;;) {
        keeper::Note note;
        const ssize_t n = ::read(fd, &note, sizeof note);
        if (n < 0 && errno == EINTR) continue;
        if (n == static_cast<ssize_t>(sizeof note)) {
            if (note.kind == keeper::Note::Started) notes.pid = note.value;
            if (note.kind == keeper::Note::Failed) notes.error = note.value;
            continue;
        }
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return notes;
        const auto now = std::chrono::steady_clock::now();
        // Counted from the look before: a stop is seen within kStopLook.
        if (is_stopped(keeper) || (notes.pid > 0 && is_stopped(notes.pid))) stopped_for += now - looked;
        looked = now;
        if (stopped_for >= kKeeperGrace) {
            notes.end = StartNotes::End::Stopped;
            return notes;
        }
        if (now - begin >= kKeeperStartLimit) {
            notes.end = StartNotes::End::TimedOut;
            return notes;
        }
        (void)wait_ready(fd, POLLIN, std::min<Deadline>(now + kStopLook, begin + kKeeperStartLimit));
    }
}

// Why a start its keeper did not report failed.
std::string not_started_text(StartNotes::End end)
{
    const auto seconds = [](auto limit) {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
    };
    if (end == StartNotes::End::Stopped) return "did not start: stopped for " + seconds(kKeeperGrace);
    return "did not start within " + seconds(kKeeperStartLimit);
}

struct KeeperSetup {
    pid_t parent;
    int stdin_fd;
    int stdout_fd;
    int status_fd;
    char* const* argv;
};

// A descriptor above the keeper's fixed ones (0-3), so that placing one
// never overwrites another.
int above_fixed(int fd) { return fd > keeper::kStatusFd ? fd : ::fcntl(fd, F_DUPFD, keeper::kStatusFd + 1); }

// Tells the parent why the keeper cannot run.
[[noreturn]] void report_and_exit(int status_fd, int error)
{
    keeper::tell(status_fd, keeper::Note::Failed, error);
    ::_exit(127);
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void start_keeper(const KeeperSetup& s)
{
    int status_fd = s.status_fd;
    const auto fail = [&](int error) { report_and_exit(status_fd, error); };
    // A group of its own: a kill aimed at the program's group leaves the
    // keeper to end what the child started.
    if (::setpgid(0, 0) != 0) fail(errno);
    // Sent when the thread that started it ends, and so when the program
    // ends in any way; if the parent is already gone, it will never come.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    if (::getppid() != s.parent) ::_exit(127);

    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) fail(errno);
    const int stdin_fd = above_fixed(s.stdin_fd);
    const int stdout_fd = above_fixed(s.stdout_fd);
    const int error_fd = above_fixed(null_fd);
    status_fd = above_fixed(status_fd);
    if (stdin_fd < 0 || stdout_fd < 0 || error_fd < 0 || status_fd < 0) fail(errno);
    if (::dup2(stdin_fd, STDIN_FILENO) < 0 || ::dup2(stdout_fd, STDOUT_FILENO) < 0 ||
        ::dup2(error_fd, STDERR_FILENO) < 0 || ::dup2(status_fd, keeper::kStatusFd) < 0)
        fail(errno);
    status_fd = keeper::kStatusFd;
    // Descriptors other modules opened without close-on-exec stay ours.
    ::close_range(keeper::kStatusFd + 1, ~0U, 0);
    // Every signal stays blocked through the exec: the keeper reads the
    // ones it acts on, and no handler of ours runs here.
    ::execve("/proc/self/exe", s.argv, environ);
    report_and_exit(status_fd, errno);
}

} // namespace

void ignore_broken_pipe_signal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

int current_process_id() { return static_cast<int>(::getpid()); }

bool process_exists(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

void kill_child_groups_for_exit() noexcept { end_live_children(end_keeper); }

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
    Pipe status; // the keeper's and the child's notes; closed by the child's exec
    if (int e = open_pipe(input)) return Error(system_error_text(e));
    if (int e = open_pipe(output)) return Error(system_error_text(e));
    if (int e = open_pipe(status)) return Error(system_error_text(e));

    // Everything the keeper needs is made here: between fork and exec it may
    // only make async-signal-safe calls, so no allocation.
    auto mark = new_keeper_mark();
    if (!mark) return std::move(mark).error();
    std::vector<std::string> arguments = keeper_arguments(*mark, program, args);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const KeeperSetup setup{::getpid(), input.read_end, output.write_end, status.write_end, argv.data()};

    // No handler of ours may run in the keeper before its exec, and it
    // starts with every signal blocked.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t keeper = ::fork();
    if (keeper == 0) start_keeper(setup);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (keeper < 0) return Error(system_error_text(fork_error));

    close_fd(input.read_end);
    close_fd(output.write_end);
    close_fd(status.write_end);
    const StartNotes notes = read_start_notes(status.read_end, keeper);
    if (notes.end != StartNotes::End::Closed || notes.pid <= 0 || notes.error != 0) {
        end_keeper(keeper);
        reap_told_keeper(keeper, *mark);
        if (notes.end != StartNotes::End::Closed) return Error(not_started_text(notes.end));
        return Error(system_error_text(notes.error != 0 ? notes.error : ECHILD));
    }
    list_child(notes.pid, keeper);

    set_non_blocking(input.write_end);
    set_non_blocking(output.read_end);
    return ChildProcess(notes.pid, keeper, std::move(*mark), std::exchange(input.write_end, -1),
                        std::exchange(output.read_end, -1));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), keeper_(std::exchange(other.keeper_, -1)),
      keeper_mark_(std::move(other.keeper_mark_)), stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1))
{}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        keeper_ = std::exchange(other.keeper_, -1);
        keeper_mark_ = std::move(other.keeper_mark_);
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
    // The child has ended once its keeper has, or is a zombie the keeper
    // has yet to reap (which it does last, so its pid names no other
    // process meanwhile).
    if (!keeper_has_ended(keeper_) && !has_ended(pid_)) return true;
    // Its keeper is ending what it started, and then itself; it is reaped
    // here only once it has, and otherwise when this handle goes.
    unlist_live_child(keeper_);
    pid_ = -1;
    if (keeper_has_ended(keeper_)) {
        reap_ended_keeper(keeper_, keeper_mark_);
        keeper_ = -1;
    }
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
    if (keeper_ < 0) return;
    end_keeper(keeper_);
    unlist_live_child(keeper_);
    reap_told_keeper(keeper_, keeper_mark_);
    pid_ = -1;
    keeper_ = -1;
}

namespace {

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }

// Whether the process's environment holds exactly `entry`; a process gone,
// ended or not ours to read holds nothing.
bool carries(pid_t pid, const std::string& entry)
{
    std::string environment;
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        environment.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    for (std::size_t at = 0; at < environment.size();) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string::npos) end = environment.size();
        if (std::string_view(environment).substr(at, end - at) == entry) return true;
        at = end + 1;
    }
    return false;
}

// Kills `pid` when it carries `entry`. The process is pinned before its
// environment is read and found still running after, so the signal goes to
// the process that was read, never to one that took its pid meanwhile.
bool kill_if_carrier(pid_t pid, const std::string& entry)
{
    const int pidfd = open_pidfd(pid);
    // A kernel without pidfds: the pid alone names the process.
    if (pidfd < 0) return errno == ENOSYS && carries(pid, entry) && ::kill(pid, SIGKILL) == 0;
    bool killed = false;
    if (carries(pid, entry)) {
        pollfd ended{pidfd, POLLIN, 0};
        if (::poll(&ended, 1, 0) == 0) killed = ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u) == 0;
    }
    ::close(pidfd);
    return killed;
}

// Kills every process that carries `entry`; how many it found.
int kill_carriers(const std::string& entry)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    int found = 0;
    const pid_t self = ::getpid();
    while (const dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        if (kill_if_carrier(static_cast<pid_t>(pid), entry)) ++found;
    }
    ::closedir(proc);
    return found;
}

} // namespace

void end_left_by_lost_keeper(const std::string& mark)
{
    const std::string entry = std::string(keeper::kMarkName) + "=" + mark;
    // An ended process's environment reads empty, so each look finds what
    // still runs: one still dying (killed again, to no harm) and what one of
    // them forked just before. Bounded, should a look never come up empty.
    for (int look = 0; look < 100 && kill_carriers(entry) > 0; ++look) {}
}

void end_child_and_wait(int pid) noexcept
{
    const ChildGroup keeper = live_child_group(pid);
    if (keeper <= 0) return;
    end_keeper(keeper);
    // Bounded as any end of a keeper, in steps a signal handler may take.
    const int keeper_pid = static_cast<int>(keeper);
    constexpr timespec kStep{0, 10'000'000};
    for (auto waited = std::chrono::milliseconds(0); waited < kKeeperGrace && !keeper_has_ended(keeper_pid);
         waited += std::chrono::milliseconds(10))
        ::nanosleep(&kStep, nullptr);
    if (!keeper_has_ended(keeper_pid)) ::kill(keeper_pid, SIGKILL);
    reap(keeper_pid);
}

} // namespace velto::platform
