#include "platform/heap.hpp"

#include <malloc.h>

namespace velto::platform {

void keep_heap_compact()
{
    // One allocator arena for every thread: the sampler, input and forwarder
    // threads would each get an arena of their own, whose touched pages stay
    // resident, for little allocation that seldom contends.
    mallopt(M_ARENA_MAX, 1);
    // Fixed thresholds instead of glibc's rising ones: a cycle's large
    // buffers go back to the system when freed rather than stay in the heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

} // namespace velto::platform
