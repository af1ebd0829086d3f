#pragma once
// The children started through ChildProcess that have not ended yet, for
// what must reach them from a signal handler or a console handler's thread
// (ending them with the program) and for the kill rule (a child of ours is a
// plugin process, not a helper of Velto's own). A fixed table of lock-free
// slots: listing, reading and ending allocate nothing and take no lock. A
// child beyond the table is not listed; the system still ends it with the
// program (its parent-death signal, its job).

#include <cstdint>

namespace velto::platform {

// A child's group: the keeper that ends it and all it started (Linux), or
// the job it runs in (Windows), as a number; never 0.
using ChildGroup = std::intptr_t;

// Lists the child `pid` and its group. True when the program is ending
// already, and the caller is to end the group at once: either the end's
// pass saw the slot, or the caller sees this.
bool list_live_child(int pid, ChildGroup group) noexcept;

// Before the child is reaped: once it is, its pid (and on Linux its group's
// id) may be reused. False once the program is ending: an end pass on
// another thread (a console handler's) may have read the group before it
// left the table and be ending it still, so the caller keeps the group's
// handle open, for the rest of the program's short life.
bool unlist_live_child(ChildGroup group) noexcept;

// Marks the program as ending, then calls `end` for each listed group.
void end_live_children(void (*end)(ChildGroup group) noexcept) noexcept;

// Whether `pid` is a listed child.
bool is_live_child(int pid) noexcept;

// The group of the listed child `pid`; 0 when it is not listed.
ChildGroup live_child_group(int pid) noexcept;

} // namespace velto::platform
