#include "bridge/page_snapshot.hpp"

#include <string>

#include "data/snapshot_json.hpp"
#include "platform/own_processes.hpp"

namespace velto::gui {
namespace {

// Room for the text at once: a process takes about 150 bytes, the rest of
// the snapshot a few KiB.
constexpr std::size_t kBytesPerProcess = 192;
constexpr std::size_t kBytesBesideProcesses = std::size_t{16} * 1024;

// Text: a Windows start time (100 ns steps since 1601) is beyond the
// integers a script's number holds exactly.
void write_start_time(JsonWriter& out, const ProcessStats& process)
{
    out.field("start_time", std::to_string(process.start_time));
}

} // namespace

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

const char* plugin_status_text(const PluginStatus& plugin)
{
    const bool answering = plugin.state == PluginState::Starting || plugin.state == PluginState::Running;
    return plugin.slow && answering ? "slow" : plugin_state_text(plugin.state);
}

void begin_page_snapshot(JsonWriter& out, const Snapshot& snapshot)
{
    out.reserve(kBytesBesideProcesses + kBytesPerProcess * snapshot.processes.size());
    // The snapshot's own members, as every other reader gets them, then the list.
    out.begin_object();
    out.key("own_pids").begin_array();
    for (const std::uint32_t pid : platform::own_processes()) out.unsigned_integer(pid);
    out.end_array();
    out.key("kernel_thread_pids").begin_array();
    for (const ProcessStats& process : snapshot.processes)
        if (process.kernel_thread) out.unsigned_integer(process.pid);
    out.end_array();
    serialize_snapshot_members(out, snapshot, write_start_time);
    out.key("plugins").begin_array();
    for (const PluginStatus& plugin : snapshot.plugins)
        out.begin_object().field("name", plugin.display_name).field("state", plugin_status_text(plugin)).end_object();
    out.end_array();
}

std::string page_snapshot_json(const Snapshot& snapshot)
{
    JsonWriter out;
    begin_page_snapshot(out, snapshot);
    out.end_object();
    return out.take();
}

} // namespace velto::gui
