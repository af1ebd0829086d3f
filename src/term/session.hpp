#pragma once
// The terminal session: raw mode on standard input, the alternate screen, a
// hidden cursor and bracketed paste on standard output, and the one guard
// that puts all of it back on every way out:
//   - leave(), or the Session's destructor (a normal quit, or an error that
//     unwinds out of main);
//   - SIGTERM, SIGHUP, SIGINT and SIGQUIT: restored, then the signal goes on
//     to do what it would have done (the process ends by that signal);
//   - a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT from abort()):
//     restored, then the previous handler or the default action runs;
//   - velto::panic: restored through the panic hook before the message is
//     written, then the exit with code 101.
// The guard itself is the platform's console (platform/console.hpp); the
// session hands it the bytes that switch the screen over and back.
//
// A resize marks itself for the event reader. So does the return from a
// stop, after raw mode and the alternate screen are switched on again; the
// whole screen is then drawn again.
#include "core/error.hpp"

namespace velto::term {

class Session {
public:
    // Raw mode, then the alternate screen and the hidden cursor. Fails when
    // standard input is not a terminal, or when a session is already active.
    static Result<Session> enter();

    Session(Session&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }
    Session& operator=(Session&&) = delete;
    Session(const Session&) = delete;
    ~Session();

    // Raw mode off, main screen back, cursor shown, handlers of signals and
    // panics removed. Reports the first step that failed (the later steps
    // are still tried). Does nothing the second time.
    Status leave();

private:
    Session() = default;
    bool owns_ = true;
};

} // namespace velto::term
