#pragma once
// The snapshot as the page receives it: its JSON form with the plugins the
// sampler polled and their states, which the page's plugin dock lists.

#include <string>
#include <string_view>

#include "data/snapshot.hpp"

namespace velto::gui {

const char* plugin_state_text(PluginState state);

// serialize_snapshot's object with one more key, "plugins": a list of
// {"name", "state"} in the sampler's order (the display name; the state in
// lower case: "starting", "running", "unhealthy", "crashed").
std::string page_snapshot_json(const Snapshot& snapshot);

// Adds `"key":value_json` as the last member of the JSON object `object_json`.
void append_last_member(std::string& object_json, std::string_view key, std::string_view value_json);

} // namespace velto::gui
