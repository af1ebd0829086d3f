#include "gtk/engine_tuning.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace velto::gui::gtk {
namespace {

// Allocations from this size up get their own mapping, handed back to the
// system as soon as they are freed. glibc's default threshold climbs after
// the first large free, after which every snapshot's JSON text and copy
// lands in the heap and fragments it.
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
    // The same mapping threshold for the web processes, which read it at
    // start, and for this one, whose allocator is already running.
    set_default("MALLOC_MMAP_THRESHOLD_", std::to_string(kMmapThreshold).c_str());
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}

} // namespace velto::gui::gtk
