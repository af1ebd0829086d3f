#pragma once
// The pipe between this process and one standard stream of a child. Named,
// because only a named pipe's end can be read and written overlapped (each
// read and write then waits no longer than its deadline), and made so that
// no other process can take the child's place: a name drawn from the
// system's random source, one instance only and that one the first of its
// name, no clients from other machines, and an access list that lets this
// user alone open it. The child's end is opened at once, by us.

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/windows/handle.hpp"

namespace velto::platform::win {

// \\.\pipe\velto-<32 hex digits>; absent when the random source failed.
std::optional<std::wstring> random_pipe_name();

struct ChildPipeModes {
    DWORD open_mode = 0; // CreateNamedPipeW's dwOpenMode
    DWORD pipe_mode = 0; // and its dwPipeMode
};

// For a pipe the child reads from (its standard input) or writes to.
ChildPipeModes child_pipe_modes(bool child_reads);

// A security descriptor whose access list grants this process's user, and
// no one else, full access to the object.
class OwnUserOnlySecurity {
public:
    // The system's error code when the user could not be read.
    DWORD build();
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::vector<unsigned char> user_; // TOKEN_USER, with the SID it points to
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// Our end (overlapped, never inherited) and the child's end (inheritable,
// synchronous, as a child expects its standard streams).
struct PipePair {
    Handle ours;
    Handle childs;
};

// Creates the pipe `name` (random_pipe_name) and opens both its ends.
// ERROR_SUCCESS, or the system's error code.
DWORD open_child_pipe(PipePair& pipe, bool child_reads, const std::wstring& name);

// Where a read or a write under way stands after a wait for its event. Only
// the operation's own state (`completed`: HasOverlappedIoCompleted) ends it:
// a wait that failed (WAIT_FAILED) or returned early leaves it running, and
// the system still uses its buffer.
enum class PendingIo { Finished, Running, WaitFailed };
PendingIo after_wait(DWORD wait_result, bool completed);

} // namespace velto::platform::win
