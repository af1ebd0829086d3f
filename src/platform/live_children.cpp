#include "platform/live_children.hpp"

#include <atomic>

namespace velto::platform {
namespace {

// A slot is taken while its group is not 0; the pid follows the group in
// and leaves before it.
struct ChildSlot {
    std::atomic<ChildGroup> group{0};
    std::atomic<int> pid{0};
};

ChildSlot g_child_slots[256];
std::atomic<bool> g_children_ending{false};

static_assert(std::atomic<ChildGroup>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

} // namespace

bool list_live_child(int pid, ChildGroup group) noexcept
{
    for (ChildSlot& slot : g_child_slots) {
        ChildGroup free = 0;
        if (slot.group.compare_exchange_strong(free, group)) {
            slot.pid.store(pid);
            break;
        }
    }
    return g_children_ending.load();
}

bool unlist_live_child(ChildGroup group) noexcept
{
    for (ChildSlot& slot : g_child_slots) {
        if (slot.group.load() != group) continue;
        slot.pid.store(0);
        ChildGroup listed = group;
        if (slot.group.compare_exchange_strong(listed, 0)) break;
    }
    // An end pass that read the slot before it was freed had marked the
    // program as ending first: seen here.
    return !g_children_ending.load();
}

void end_live_children(void (*end)(ChildGroup group) noexcept) noexcept
{
    g_children_ending.store(true);
    for (ChildSlot& slot : g_child_slots)
        if (const ChildGroup group = slot.group.load(); group != 0) end(group);
}

bool is_live_child(int pid) noexcept { return live_child_group(pid) != 0; }

ChildGroup live_child_group(int pid) noexcept
{
    if (pid <= 0) return 0;
    for (const ChildSlot& slot : g_child_slots) {
        if (slot.pid.load() != pid) continue;
        if (const ChildGroup group = slot.group.load(); group != 0) return group;
    }
    return 0;
}

} // namespace velto::platform
