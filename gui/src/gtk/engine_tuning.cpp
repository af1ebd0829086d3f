#include "gtk/engine_tuning.hpp"

#include <cstdlib>
#include <string>

namespace velto::gui::gtk {
namespace {

// In the web processes, allocations from this size up get their own mapping,
// handed back to the system as soon as they are freed. glibc's default
// threshold climbs after the first large free, after which the page's large
// buffers land in the heap and fragment it.
constexpr int kMmapThreshold = 128 * 1024;

void set_default(const char* name, const char* value) { setenv(name, value, /*overwrite=*/0); }

} // namespace

void tune_web_engine()
{
    // The page is drawn in software (no hardware acceleration), so GTK need
    // not load the GL driver to pick visuals for GL.
    set_default("GDK_GL", "disable");
    // The page's script does a few milliseconds of work a tick: the
    // optimizing compilers would cost more memory than they save time.
    // The baseline compiler stays.
    set_default("JSC_useDFGJIT", "false");
    set_default("JSC_useFTLJIT", "false");
    // The page's heap is a few megabytes, collected about once a second: one
    // marking thread that stops the script does that with less processor
    // time than a marker per core running beside it.
    set_default("JSC_numberOfGCMarkers", "1");
    set_default("JSC_useConcurrentGC", "false");
    // The web engine's own allocator hands freed pages back to the system a
    // few at a time, many times a second, each time interrupting every core
    // the web process runs on; this switch, read by the web processes at
    // start, has them use the C library's allocator instead.
    set_default("Malloc", "1");
    // Two heaps for all of its threads: a heap a thread would hold more
    // memory than the engine's allocator did.
    set_default("MALLOC_ARENA_MAX", "2");
    // The mapping threshold for the web processes, which read it at start.
    // Not for this one: its sampler builds a process table of a few hundred
    // kilobytes every cycle, which under a fixed threshold is mapped and
    // faulted in afresh each time (40 % more processor time for the sampler
    // on a virtual machine where a page fault is dear); under glibc's own
    // threshold it reuses the heap's pages.
    set_default("MALLOC_MMAP_THRESHOLD_", std::to_string(kMmapThreshold).c_str());
}

} // namespace velto::gui::gtk
