#include "bridge/page_snapshot.hpp"

#include "core/json_write.hpp"

namespace velto::gui {

const char* plugin_state_text(PluginState state)
{
    switch (state) {
    case PluginState::Starting: return "starting";
    case PluginState::Running: return "running";
    case PluginState::Unhealthy: return "unhealthy";
    case PluginState::Crashed: return "crashed";
    }
    return "starting";
}

std::string page_snapshot_json(const Snapshot& snapshot)
{
    JsonWriter plugins;
    plugins.begin_array();
    for (const PluginStatus& plugin : snapshot.plugins)
        plugins.begin_object()
            .field("name", plugin.display_name)
            .field("state", plugin_state_text(plugin.state))
            .end_object();
    plugins.end_array();

    // The snapshot's own writer stays the one for every other reader; its
    // object gets the list as its last member.
    std::string text = serialize_snapshot(snapshot);
    text.pop_back();
    text += R"(,"plugins":)";
    text += plugins.text();
    text += '}';
    return text;
}

} // namespace velto::gui
