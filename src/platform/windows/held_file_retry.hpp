#pragma once
// A rename over a file that another program holds open for a moment (an
// indexer, an antivirus or a sync tool reading what was just written)
// fails with a sharing violation or access denied; such a program lets go
// within moments, so the rename is tried again for a short while before the
// failure stands.

#include <functional>

#include <windows.h>

namespace velto::platform::win {

// Whether a failure with `error` may pass once another program lets go of
// the file.
bool held_by_another_program(DWORD error);

// Runs `attempt` (0 on success, else the system's error) until it succeeds,
// fails for another reason, or a short series of pauses (about a second and
// a half in all, each passed to `pause` in milliseconds) is used up; the
// last attempt's answer.
DWORD retry_while_held(const std::function<DWORD()>& attempt, const std::function<void(DWORD)>& pause);

} // namespace velto::platform::win
