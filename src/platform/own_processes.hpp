#pragma once
// Which processes are Velto's own, and so never ended by the kill rule
// (platform/process_kill.hpp): Velto itself, every process it runs under
// (its shell, its terminal), and the processes it needs to run: its
// descendants that are not plugin processes (the desktop program's web
// view among them), and the console host of its console (Windows). A
// plugin's process, and every process under it, is the user's to end.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// One process as the rule sees it.
struct ProcessLink {
    std::uint32_t pid = 0;
    std::uint32_t parent = 0; // 0: none
    // When it started, in the system's unit, where the system tells.
    std::optional<std::uint64_t> start_time;
    // The system's name for it (on Windows the executable's file name).
    std::string name;
};

// Where the rule reads the processes: the system as it is now, or a table.
class ProcessLinks {
public:
    virtual ~ProcessLinks() = default;
    // Nothing when no process has that pid.
    virtual std::optional<ProcessLink> find(std::uint32_t pid) = 0;
    // The processes whose parent is `pid`.
    virtual std::vector<ProcessLink> children_of(std::uint32_t pid) = 0;
};

struct OwnProcessRule {
    std::uint32_t self = 0;
    // Whether a pid is a plugin process Velto started (and still runs).
    std::function<bool(std::uint32_t)> is_plugin;
    // The file names of the system's console hosts (empty where there are
    // none to guard): one started by Velto or by a process it runs under
    // serves a console Velto needs.
    std::span<const std::string_view> console_hosts;
};

// The pids of Velto's own processes, sorted. A parent link that names a
// process started after its child is an old link to a pid reused since,
// and is no link.
std::vector<std::uint32_t> own_processes(ProcessLinks& links, const OwnProcessRule& rule);

// Whether `pid` is one of them: the same rule, asked of one process. It
// climbs from that process instead of walking every descendant, so a kill
// costs a few reads.
bool is_own_process(ProcessLinks& links, const OwnProcessRule& rule, std::uint32_t pid);

// Both for this program, read from the system now.
std::vector<std::uint32_t> own_processes();
bool is_own_process(std::uint32_t pid);

} // namespace velto::platform
