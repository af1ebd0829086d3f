#pragma once
// A call carried out on the window's thread for a caller on any thread. The
// caller waits for its result, but never on a thread that has stopped
// running queued work: work the queue drops (it was closed when the message
// loop ended) answers `ended` at once.

#include <windows.h>

#include <functional>

#include "core/error.hpp"
#include "win32/main_queue.hpp"

namespace velto::gui::win32 {

// `work` runs on the window's thread (at once when the caller is on it).
Status call_on_main(MainQueue& queue, DWORD main_thread, std::function<Status()> work, const Error& ended);

} // namespace velto::gui::win32
