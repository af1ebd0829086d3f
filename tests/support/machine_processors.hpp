#pragma once

#include <windows.h>

namespace velto::test {

// Every logical processor of the machine, in every processor group, which
// is what the processor table lists. The standard library's count follows
// the process's processor affinity under wine, so a test run held to some
// cores would see fewer.
inline unsigned machine_processor_count() { return ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS); }

} // namespace velto::test
