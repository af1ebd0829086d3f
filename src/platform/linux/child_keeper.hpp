#pragma once
// The keeper: a small process between the program and each child it starts
// (platform/process.hpp), so that nothing the child starts outlives the
// program, however the program ends (SIGKILL included).
//
// The program forks and runs its own executable again as the keeper (a
// forked copy of a large threaded program would hold on to its memory and
// could only make async-signal-safe calls); the keeper recognises itself by
// its argv[0] before main runs. It takes the parent-death signal (SIGTERM,
// also sent by the program to end the child), marks itself child subreaper,
// so descendants that double-fork or leave their session are re-parented to
// it and not to init, then forks and runs the child. The child leads a
// process group of its own and is killed when the keeper dies. When the
// child ends, or the keeper is told to end or sees the program die, it kills
// the child's group and every process re-parented to it, again until none is
// left, then exits.
//
// The keeper is started with the child's standard input and output as its
// own 0 and 1 and the status pipe as 3; its arguments: the program's pid,
// its mark, the number of paths to try for the child's program, those paths,
// then the child's argv.

#include <string>
#include <sys/types.h>

namespace velto::platform::keeper {

// The keeper's argv[0].
inline constexpr char kName[] = "velto-keeper";

// The child's environment carries "VELTO_KEEPER=<the keeper's mark>", and
// so does everything it starts that keeps its environment: what a keeper
// killed before its work was done leaves behind can still be told and ended
// (end_left_by_lost_keeper). The mark is random, made by the program for
// each keeper: nothing the program did not start carries it by accident, as
// a pid, which any process may happen to hold, could be.
inline constexpr char kMarkName[] = "VELTO_KEEPER";
inline constexpr int kStatusFd = 3;

// What the keeper and its child write to the status pipe; the program reads
// until the pipe closes (the child's exec closes its end).
struct Note {
    enum Kind : int { Started = 1, Failed = 2 };
    int kind = 0;
    int value = 0; // the child's pid (Started), an errno (Failed)
};

// Writes a note; async-signal-safe.
void tell(int fd, Note::Kind kind, int value) noexcept;

// The head of /proc/<pid>/stat.
struct StatHead {
    char state = '?';
    pid_t parent = 0;
};

// Read by C calls alone, which is all the keeper has before main; false
// once the process is gone.
bool read_stat_head(pid_t pid, StatHead& head) noexcept;

} // namespace velto::platform::keeper

namespace velto::platform {

// Ends the child `pid` started through ChildProcess, with everything under
// it, and waits for its keeper, or kills a keeper that does not end within
// a short while; for an end's clean-up, so async-signal-safe.
// Does nothing for a pid that is not a listed child.
void end_child_and_wait(int pid) noexcept;

// A keeper killed outright (by its own child, from outside, or by us when it
// did not end) ended nothing: its child's helpers went to init. Kills every
// process that carries its mark, again until none is left. Not for a signal
// handler.
void end_left_by_lost_keeper(const std::string& mark);

} // namespace velto::platform
