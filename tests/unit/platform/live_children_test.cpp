// The table of live children, against an end pass on another thread (a
// console handler's): a group it may be ending is never released under it.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/live_children.hpp"

namespace velto::platform {
namespace {

ChildGroup g_ended = 0;

void record_end(ChildGroup group) noexcept { g_ended = group; }

// The end is for good: in a process of its own.
TEST(LiveChildren, AGroupUnlistedOnceTheEndBeganIsLeftToTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = !list_live_child(4242, 77) && is_live_child(4242);
            // Before the end, the caller releases the group's handle.
            ok = ok && unlist_live_child(77) && !is_live_child(4242);
            ok = ok && !list_live_child(4243, 78);
            end_live_children(record_end);
            ok = ok && g_ended == 78;
            // The pass had read the group before it left the table: the
            // caller must keep its handle.
            ok = ok && !unlist_live_child(78) && !is_live_child(4243);
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace velto::platform
