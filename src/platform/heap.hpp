#pragma once

namespace velto::platform {

// Keeps a long-running program's heap close to what it uses: one allocator
// arena for all threads, and large blocks given back to the system as soon
// as they are freed. Called first thing in main, before any thread starts;
// does nothing where the system allocator needs no such setting.
void keep_heap_compact();

} // namespace velto::platform
