#include "platform/heap.hpp"

namespace velto::platform {

// The system heap hands freed blocks back on its own and has no per-thread
// arenas to limit.
void keep_heap_compact() {}

} // namespace velto::platform
