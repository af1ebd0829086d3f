#pragma once
// The snapshot as the page receives it: its JSON form with the plugins the
// sampler polled and their states, which the page's plugin dock lists.

#include <string>

#include "core/json_write.hpp"
#include "data/snapshot.hpp"

namespace velto::gui {

const char* plugin_state_text(PluginState state);
// The state the page shows: plugin_state_text, but "slow" for a starting or
// running plugin whose replies take longer than a sampling cycle.
const char* plugin_status_text(const PluginStatus& plugin);

// serialize_snapshot's object with three more keys: first "own_pids", the
// pids of Velto's own processes as the kill rule reads them now (itself,
// what it runs under, its web view's processes: platform/own_processes.hpp),
// which the page leaves out of Kill All; then "kernel_thread_pids", the
// processes no kill ends, which the page never offers to kill; last
// "plugins", a list of
// {"name", "state"} in the sampler's order (the display name; the state in
// lower case: "starting", "running", "slow", "unhealthy", "crashed").
// Each process carries one more key, "start_time": its start time in
// decimal digits, which the page's kill sends back with its pid and name.
std::string page_snapshot_json(const Snapshot& snapshot);

// Opens page_snapshot_json's object in `out` and writes its members; the
// caller may add more and closes it.
void begin_page_snapshot(JsonWriter& out, const Snapshot& snapshot);

} // namespace velto::gui
