#pragma once
// The console's part in the end by a console event (platform/termination.hpp),
// and the end of the user's session.

#include <windows.h>

namespace velto::platform {

// While `taker` is set and answers true, Ctrl+C is input, not an end: the
// full screen reads it as a key, and nothing is cleaned up. Null removes it.
void set_interrupt_taker(bool (*taker)() noexcept) noexcept;

// A console program that has loaded the system's window library (Velto has,
// through the shell's) is not sent the console's logoff and shutdown
// events: the system asks the program's top-level windows instead. A hidden
// window of the program's own, on a thread of its own, hears the question:
// the end of the session runs the clean-ups as a closing console does.
// Started once; a second call does nothing.
void watch_session_end();

// That window's procedure.
LRESULT CALLBACK session_end_window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

} // namespace velto::platform
