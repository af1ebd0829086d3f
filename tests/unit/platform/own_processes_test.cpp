// Which processes are Velto's own, from a table of parent links, on every
// system.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/own_processes.hpp"

namespace velto::platform {
namespace {

class TableLinks final : public ProcessLinks {
public:
    explicit TableLinks(std::vector<ProcessLink> processes)
    {
        for (ProcessLink& process : processes) table_[process.pid] = std::move(process);
    }

    std::optional<ProcessLink> find(std::uint32_t pid) override
    {
        const auto found = table_.find(pid);
        if (found == table_.end()) return std::nullopt;
        return found->second;
    }

    std::vector<ProcessLink> children_of(std::uint32_t pid) override
    {
        std::vector<ProcessLink> children;
        for (const auto& [child, link] : table_)
            if (link.parent == pid) children.push_back(link);
        return children;
    }

private:
    std::map<std::uint32_t, ProcessLink> table_;
};

ProcessLink process(std::uint32_t pid, std::uint32_t parent, std::uint64_t start, std::string name = "p")
{
    return {pid, parent, start, std::move(name)};
}

TEST(OwnProcesses, ItselfWhatItRunsUnderAndItsHelpersButNotItsPlugins)
{
    const std::vector<std::string_view> hosts = {"conhost.exe"};
    // 1 init ─ 10 terminal ─ 20 shell ─ 30 velto ─┬ 40 web ─ 41 web's helper
    //        │                 ├ 21 conhost.exe   ├ 50 plugin ─ 51 plugin's helper
    //        │                 └ 22 other job     └ 60 conhost.exe
    //        ├ 11 conhost.exe (names are matched in any case)
    //        └ 70 started before velto, its parent's pid reused by 30 ─ 71
    const std::vector<ProcessLink> table = {
        process(1, 0, 0),
        process(10, 1, 10),
        process(11, 1, 11, "ConHost.exe"),
        process(20, 10, 20),
        process(21, 20, 21, "conhost.exe"),
        process(22, 20, 22),
        process(30, 20, 30),
        process(40, 30, 40),
        process(41, 40, 41),
        process(50, 30, 50),
        process(51, 50, 51),
        process(60, 30, 60, "conhost.exe"),
        {70, 30, 5, "stale"},
        process(71, 70, 71),
        {80, 30, std::nullopt, "start unknown"},
    };
    struct Case {
        const char* what;
        std::uint32_t self;
        std::span<const std::string_view> hosts;
        std::vector<std::uint32_t> own;
    };
    const Case cases[] = {
        {"with console hosts to guard", 30, hosts, {1, 10, 11, 20, 21, 30, 40, 41, 60, 80}},
        {"without", 30, {}, {1, 10, 20, 30, 40, 41, 60, 80}},
        {"a process the table does not list is still itself", 99, {}, {99}},
        {"the first process", 1, hosts, {1, 10, 11, 20, 21, 22, 30, 40, 41, 60, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableLinks links(table);
        const OwnProcessRule rule{
            .self = c.self, .is_plugin = [](std::uint32_t pid) { return pid == 50; }, .console_hosts = c.hosts};
        EXPECT_EQ(own_processes(links, rule), c.own);
        // Asked of one process at a time, the rule gives the same answers.
        for (const std::uint32_t pid :
             {1u, 10u, 11u, 20u, 21u, 22u, 30u, 40u, 41u, 50u, 51u, 60u, 70u, 71u, 80u, 99u}) {
            const bool own = std::find(c.own.begin(), c.own.end(), pid) != c.own.end();
            EXPECT_EQ(is_own_process(links, rule, pid), own) << pid;
        }
    }
}

TEST(OwnProcesses, AStaleOrCircularParentLinkEndsTheWalk)
{
    // 5 names 7 as its parent, but 7 started later: 7 took a pid that 5's
    // real parent had. 8 and 9 name each other.
    TableLinks links({process(5, 7, 50), process(7, 1, 70), process(1, 0, 0), process(8, 9, 80), process(9, 8, 80)});
    EXPECT_EQ(own_processes(links, {.self = 5, .is_plugin = {}, .console_hosts = {}}), (std::vector<std::uint32_t>{5}));
    EXPECT_FALSE(is_own_process(links, {.self = 5, .is_plugin = {}, .console_hosts = {}}, 7));
    EXPECT_EQ(own_processes(links, {.self = 8, .is_plugin = {}, .console_hosts = {}}),
              (std::vector<std::uint32_t>{8, 9}));
}

} // namespace
} // namespace velto::platform
