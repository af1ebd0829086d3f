#pragma once
// The processors of every processor group. The system's plain per-processor
// query answers for the calling thread's group alone, which holds at most
// 64 processors; a larger machine has several groups, and every process's
// share is measured against all of them.

#include <functional>
#include <optional>
#include <vector>

#include "platform/processor_load.hpp"

namespace velto::platform::win {

// One group's processors, numbered from 0 within the group; nothing when
// the group cannot be read.
using GroupReader = std::function<std::optional<std::vector<ProcessorCounters>>(unsigned group)>;

// The processors of groups 0 to `group_count` - 1, in group order and
// numbered from 0 across them; nothing when any group cannot be read (a
// part of the machine is no reading of it).
std::optional<std::vector<ProcessorCounters>> read_processor_groups(unsigned group_count, const GroupReader& read);

} // namespace velto::platform::win
