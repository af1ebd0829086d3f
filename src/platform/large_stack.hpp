#pragma once
// A job that needs more stack than a thread gets by default.

#include <cstddef>
#include <functional>

namespace velto::platform {

// Runs `job` on a new thread with a stack of `bytes` and waits for it to
// end; false, with `job` not run, when no such thread can be started.
bool run_on_stack_of(std::size_t bytes, const std::function<void()>& job);

} // namespace velto::platform
