#pragma once
// Child processes with piped standard input and output.
//
// Every pipe end is close-on-exec, so no other child inherits one; the
// child's standard error goes to the null device, so a chatty child never
// blocks on a pipe nobody reads. The parent's pipe ends are non-blocking:
// reads and writes wait only until the deadline they are given.
//
// On Linux a keeper process sits between the program and each child
// (platform/linux/child_keeper.hpp): the child's parent, it outlives the
// program just long enough to end the child and everything the child
// started, in its group or not (a helper that left its session, one left
// behind by a double fork), however the program ended. A keeper told to end
// is let go on first, should it be stopped (its own child can do that). A
// keeper killed before it could (by its own child, or from outside), or one
// that does not end when told (stopped again at once, or held up), is found
// killed when it is reaped, and what carries its mark in its environment is
// ended then: a random value made for that keeper alone, so nothing else
// carries it by accident. Only a descendant that runs as another user, which
// this program may not signal, or that dropped the mark from its environment
// while its keeper could not end it, can stay.
//
// On Windows the pipes are named pipes that only this user can open, under
// random names (platform/windows/child_pipe.hpp), overlapped on the parent's
// side; the child inherits only its own three handles (an explicit list),
// gets no console window, and runs in a job of its own that ends every
// process in it when the ChildProcess lets it go or this process ends in any
// way. What is said of process groups below holds there for the child's job.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace velto::platform {

using Deadline = std::chrono::steady_clock::time_point;

// A write to a pipe whose reader is gone then fails with EPIPE instead of
// ending the whole program. Idempotent; spawning a child calls it.
void ignore_broken_pipe_signal();

struct ReadResult {
    enum class Kind { Data, End, TimedOut, Failed };
    Kind kind = Kind::Failed;
    std::size_t size = 0; // bytes read (Data)
    int error = 0;        // errno, the system's error code on Windows (Failed)
};

struct WriteResult {
    enum class Kind { Done, TimedOut, Failed, Closed };
    Kind kind = Kind::Failed;
    std::size_t written = 0; // bytes that reached the pipe, also on failure
    int error = 0;           // errno, the system's error code on Windows (Failed)
};

// This process's id.
int current_process_id();

// True while a process of that id exists (it may be another user's); a
// process that has ended is gone once its parent reaped it.
bool process_exists(int pid);

// Every child started here leads a process group of its own (its helpers
// join it) and is listed until it is reaped. Ends each listed child with
// everything it started, and from then on every child as soon as it starts:
// for the end of the program. Async-signal-safe: the table of
// platform/live_children.hpp and kill(2), a signal to each keeper, which
// goes on ending on its own (TerminateJobObject on Windows).
void kill_child_groups_for_exit() noexcept;

// From now on, the program's end by a signal, a console event or a crash
// ends every child, as above, in its clean-up step for them
// (platform/termination.hpp); then the program ends as it would have.
// Later calls do nothing more.
void kill_child_groups_on_termination_signals();

class ChildProcess {
public:
    // Starts `program` with `args` (argv[0] is `program`): a name without a
    // slash is searched on PATH. A program that cannot be executed is
    // reported here, with the system's error text. On Linux so is a start
    // its keeper does not report, stopped (by another process) for a short
    // while or held up for a long one; that keeper is ended. The child gets
    // the caller's environment and folder, its own process group, and the
    // default action for SIGPIPE. It is killed, with all it started, when
    // the thread that started it ends, and so also when this process ends in
    // any way (SIGKILL included): start children on a thread that lives as
    // long as they do.
    // On Windows a name with a folder part is taken as written, a bare name
    // is looked for in PATH's absolute folders alone (never the current
    // folder nor this program's), and a name without an extension gets each
    // of PATHEXT's in turn; a batch file (.bat, .cmd) is refused
    // (platform/program_search.hpp). The child ends with its handle or
    // with this process, whichever thread started it.
    static Result<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& args);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Closes the pipes; a child that has not been reaped yet is killed and
    // reaped, so no child outlives its handle as a zombie or an orphan.
    ~ChildProcess();

    int pid() const { return pid_; }

    bool has_stdin() const;
    void close_stdin();

    // Writes as much of `bytes` as the pipe takes before `deadline`.
    WriteResult write_input(std::string_view bytes, Deadline deadline);
    // Waits until some output is available or the deadline passes.
    ReadResult read_output(char* buffer, std::size_t capacity, Deadline deadline);

    // Non-blocking liveness. Once the child has ended this stays false;
    // its keeper, ending what the child started, is reaped here once it has
    // ended, else when the handle ends it.
    bool is_running();

    // Waits up to `limit` for the child to end on its own; true when it did.
    bool wait_for_exit(std::chrono::milliseconds limit);

    // Kills the child with all it started and waits for them, a short
    // while at most for a keeper that does not end: that one is killed, and
    // what it would have ended is found by its mark. No-op once reaped.
    void terminate_and_reap();

private:
    void release();

    int pid_ = -1; // -1 once reaped or moved from
#ifdef _WIN32
    // The process, its job, the pipe ends and the read under way: kept by
    // the Windows source, which alone knows the system's types.
    struct Handles;
    explicit ChildProcess(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
#else
    ChildProcess(int pid, int keeper, std::string keeper_mark, int stdin_fd, int stdout_fd)
        : pid_(pid), keeper_(keeper), keeper_mark_(std::move(keeper_mark)), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd)
    {}
    int keeper_ = -1; // the child's parent, ours (platform/linux/child_keeper.hpp); -1 once reaped
    std::string keeper_mark_;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
#endif
};

} // namespace velto::platform
