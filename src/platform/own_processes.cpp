#include "platform/own_processes.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_set>

#include "platform/live_children.hpp"
#include "platform/native/processes.hpp"
#include "platform/process.hpp"

namespace velto::platform {
namespace {

// A cycle of links is impossible but for reused pids; the bound ends a
// strange table's walk.
constexpr std::size_t kMaxWalk = 65536;

// Whether `child` may be a child of `parent`: not when it started first.
bool started_after(const ProcessLink& child, const ProcessLink& parent)
{
    return !child.start_time || !parent.start_time || *child.start_time >= *parent.start_time;
}

bool same_name(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool is_console_host(const ProcessLink& process, std::span<const std::string_view> hosts)
{
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](std::string_view host) { return same_name(process.name, host); });
}

// Velto and every process it runs under, up to the first one without a
// parent, in that order.
std::vector<ProcessLink> line_of(ProcessLinks& links, std::uint32_t self)
{
    std::vector<ProcessLink> line;
    std::unordered_set<std::uint32_t> seen;
    std::optional<ProcessLink> current = links.find(self);
    if (!current) current = ProcessLink{self, 0, std::nullopt, {}};
    while (line.size() < kMaxWalk && seen.insert(current->pid).second) {
        line.push_back(*current);
        if (current->parent == 0 || current->parent == current->pid) break;
        std::optional<ProcessLink> parent = links.find(current->parent);
        if (!parent || !started_after(*current, *parent)) break;
        current = std::move(parent);
    }
    return line;
}

// A console host that Velto or a process it runs under (`parent`) started.
bool serves_the_line(const ProcessLink& process, const ProcessLink& parent, const OwnProcessRule& rule)
{
    return is_console_host(process, rule.console_hosts) && started_after(process, parent);
}

} // namespace

std::vector<std::uint32_t> own_processes(ProcessLinks& links, const OwnProcessRule& rule)
{
    const std::vector<ProcessLink> line = line_of(links, rule.self);
    std::unordered_set<std::uint32_t> own;
    for (const ProcessLink& process : line) own.insert(process.pid);

    // Its descendants, but for plugin processes and what runs under them.
    std::deque<ProcessLink> waiting{line.front()};
    std::size_t walked = 0;
    while (!waiting.empty() && walked++ < kMaxWalk) {
        const ProcessLink parent = std::move(waiting.front());
        waiting.pop_front();
        for (ProcessLink& child : links.children_of(parent.pid)) {
            if (!started_after(child, parent) || (rule.is_plugin && rule.is_plugin(child.pid))) continue;
            if (own.insert(child.pid).second) waiting.push_back(std::move(child));
        }
    }

    if (!rule.console_hosts.empty()) {
        for (const ProcessLink& process : line)
            for (const ProcessLink& child : links.children_of(process.pid))
                if (serves_the_line(child, process, rule)) own.insert(child.pid);
    }

    std::vector<std::uint32_t> pids(own.begin(), own.end());
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool is_own_process(ProcessLinks& links, const OwnProcessRule& rule, std::uint32_t pid)
{
    const std::vector<ProcessLink> line = line_of(links, rule.self);
    const auto in_line = [&](std::uint32_t candidate) {
        return std::any_of(line.begin(), line.end(), [&](const ProcessLink& p) { return p.pid == candidate; });
    };
    if (in_line(pid)) return true;
    const std::optional<ProcessLink> target = links.find(pid);
    if (!target) return false;

    // A descendant whose way up to Velto passes no plugin process.
    std::optional<ProcessLink> current = target;
    for (std::size_t depth = 0; current && depth < kMaxWalk; ++depth) {
        if (current->pid == rule.self) return true;
        if (rule.is_plugin && rule.is_plugin(current->pid)) break;
        if (current->parent == 0 || current->parent == current->pid) break;
        std::optional<ProcessLink> parent = links.find(current->parent);
        if (!parent || !started_after(*current, *parent)) break;
        current = std::move(parent);
    }

    if (rule.console_hosts.empty() || !in_line(target->parent)) return false;
    const std::optional<ProcessLink> parent = links.find(target->parent);
    return parent && serves_the_line(*target, *parent, rule);
}

namespace {

OwnProcessRule this_programs_rule()
{
    return {
        .self = static_cast<std::uint32_t>(current_process_id()),
        .is_plugin = [](std::uint32_t pid) { return is_live_child(static_cast<int>(pid)); },
        .console_hosts = native::console_host_names(),
    };
}

} // namespace

std::vector<std::uint32_t> own_processes()
{
    const std::unique_ptr<ProcessLinks> links = native::system_process_links();
    return own_processes(*links, this_programs_rule());
}

bool is_own_process(std::uint32_t pid)
{
    const std::unique_ptr<ProcessLinks> links = native::system_process_links();
    return is_own_process(*links, this_programs_rule(), pid);
}

} // namespace velto::platform
