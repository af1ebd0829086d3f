#include "platform/linux/child_keeper.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The keeper runs before main, from a pre-initialiser, in a process that is
// this program started again: only C calls here, no static object of the
// program's may be relied on.
namespace velto::platform::keeper {

void tell(int fd, Note::Kind kind, int value) noexcept
{
    const Note note{kind, value};
    // One write of a few bytes to a pipe is never split.
    [[maybe_unused]] const ssize_t n = ::write(fd, &note, sizeof note);
}

bool read_stat_head(pid_t pid, StatHead& head) noexcept
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // After the name, which may hold spaces and parentheses.
    const char* after_name = std::strrchr(text, ')');
    int parent = 0;
    if (after_name == nullptr || std::sscanf(after_name + 1, " %c %d", &head.state, &parent) != 2) return false;
    head.parent = static_cast<pid_t>(parent);
    return true;
}

namespace {

[[noreturn]] void fail(int error)
{
    tell(kStatusFd, Note::Failed, error);
    ::_exit(127);
}

void reap(pid_t pid, int* status = nullptr)
{
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {}
}

// Kills every child of this process but `spared`, at most `capacity` of
// them noted in `killed`; the number noted.
std::size_t kill_children_but(pid_t spared, pid_t* killed, std::size_t capacity)
{
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        StatHead head;
        if (pid <= 0 || *end != '\0' || pid == spared || !read_stat_head(static_cast<pid_t>(pid), head) ||
            head.parent != self)
            continue;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        if (count < capacity) killed[count++] = static_cast<pid_t>(pid);
    }
    ::closedir(proc);
    return count;
}

// Kills the child's group and everything re-parented here, until nothing
// is left; then exits as the child did.
[[noreturn]] void end_all_and_exit(pid_t child)
{
    for (;;) {
        // The child is not reaped before the end: its pid, and so its
        // group's id, cannot be taken by another process meanwhile.
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
        // Once the child has ended, what it started is re-parented here.
        siginfo_t ended{};
        while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
        // Each one reaped before the next look: what it started is then
        // re-parented here.
        pid_t killed[256];
        const std::size_t count = kill_children_but(child, killed, sizeof killed / sizeof killed[0]);
        if (count == 0) break;
        for (std::size_t i = 0; i < count; ++i) reap(killed[i]);
    }
    int status = 0;
    reap(child, &status);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

[[noreturn]] void watch(int events, pid_t child)
{
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t n = ::read(events, &info, sizeof info);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof info) || info.ssi_signo == SIGTERM) end_all_and_exit(child);
        // SIGCHLD: what was re-parented here and ended is reaped; the
        // child's end is everything's.
        for (;;) {
            siginfo_t ended{};
            if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0) break;
            if (ended.si_pid == child) end_all_and_exit(child);
            reap(ended.si_pid);
        }
    }
}

// The child between fork and exec.
[[noreturn]] void run_child(pid_t keeper, int go, char* const* candidates, int candidate_count, char* const* argv,
                            char** envp)
{
    // Its own group, so a plain helper ends with it at once.
    if (::setpgid(0, 0) != 0) fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != keeper) ::_exit(127);
    // Not before the keeper has told the program it started and let go of
    // the status pipe: a child that stopped its keeper sooner (kill -STOP
    // $PPID) would make its own start fail.
    char nothing = 0;
    while (::read(go, &nothing, 1) < 0 && errno == EINTR) {}
    ::close(go);
    // SIGPIPE, which the program ignores, is the child's to act on (an
    // ignored signal survives exec).
    ::signal(SIGPIPE, SIG_DFL);
    ::close_range(kStatusFd + 1, ~0U, 0); // the keeper's signalfd
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int error = ENOENT;
    bool denied = false;
    for (int i = 0; i < candidate_count; ++i) {
        ::execve(candidates[i], argv, envp);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT) {
            fail(error); // the program was found and cannot run
        }
    }
    fail(denied ? EACCES : error);
}

// The environment with this keeper's mark in place of any other's; made
// before the fork, as the child may only make async-signal-safe calls.
char** marked_environment(char** envp, const char* value)
{
    static char mark[96];
    if (std::snprintf(mark, sizeof mark, "%s=%s", kMarkName, value) >= static_cast<int>(sizeof mark)) return nullptr;
    const std::size_t name_length = std::strlen(kMarkName);
    std::size_t count = 0;
    while (envp != nullptr && envp[count] != nullptr) ++count;
    auto** marked = static_cast<char**>(std::calloc(count + 2, sizeof(char*)));
    if (marked == nullptr) return nullptr;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::strncmp(envp[i], kMarkName, name_length) != 0 || envp[i][name_length] != '=') marked[kept++] = envp[i];
    marked[kept] = mark;
    return marked;
}

bool is_pipe(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// argv: kName, the program's pid, the mark, the number of candidates, the
// candidates, the child's argv.
[[noreturn]] void run_keeper(int argc, char** argv, char** envp)
{
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
    ::prctl(PR_SET_NAME, kName);

    const pid_t program = static_cast<pid_t>(std::atoi(argv[1]));
    const char* mark = argv[2];
    const int candidate_count = std::atoi(argv[3]);
    if (candidate_count < 1 || candidate_count > argc - 5 || mark[0] == '\0') fail(EINVAL);
    // The program ended before the parent-death signal was set: nothing to keep.
    if (::getppid() != program) ::_exit(0);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail(errno);

    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGTERM);
    const int events = ::signalfd(-1, &watched, SFD_CLOEXEC);
    if (events < 0) fail(errno);

    const pid_t self = ::getpid();
    char** marked = marked_environment(envp, mark);
    if (marked == nullptr) fail(ENOMEM);
    // Closed by the keeper once its part of the status pipe is done; the
    // child waits for that end.
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0) fail(errno);
    const pid_t child = ::fork();
    if (child < 0) fail(errno);
    if (child == 0) {
        ::close(go[1]);
        run_child(self, go[0], argv + 4, candidate_count, argv + 4 + candidate_count, marked);
    }
    ::close(go[0]);
    tell(kStatusFd, Note::Started, static_cast<int>(child));
    ::close(kStatusFd);
    ::close(go[1]);
    // The child's pipes are the child's alone: their ends close with it.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::close(null_fd);
    }
    watch(events, child);
}

// Before main: this program started as a keeper becomes one.
void enter_keeper_mode(int argc, char** argv, char** envp)
{
    if (argc < 6 || argv == nullptr || argv[0] == nullptr || std::strcmp(argv[0], kName) != 0) return;
    if (!is_pipe(kStatusFd)) return;
    run_keeper(argc, argv, envp);
}

} // namespace

// The C library calls the pre-initialisers with the program's arguments,
// before any initialiser of the program's own: a keeper needs none, and
// starts at once.
[[gnu::section(".preinit_array"), gnu::used]] void (*const g_keeper_entry)(int, char**, char**) = enter_keeper_mode;

} // namespace velto::platform::keeper
