#pragma once
// How many of the process's descriptors the process table may keep open
// between refreshes, out of the open-file limit.

#include <cstdint>

namespace velto::platform::linux_proc {

// The limit is raised no further than this: children inherit it, and some
// programs still walk every possible descriptor up to it.
constexpr std::uint64_t kWantedOpenFileLimit = 65536;

// The share of a soft open-file limit the process table may hold. The rest
// stays free for everything else the programs open: plugin pipes, HTTP, the
// terminal, the web view.
int descriptor_budget_for(std::uint64_t soft_limit);

// Raises the soft open-file limit towards the hard limit (up to
// kWantedOpenFileLimit, never lowering it), then gives the budget of the
// limit in force.
int raise_open_file_limit_for_budget();

} // namespace velto::platform::linux_proc
