// The start's first step on every system: the context, built on a thread
// with a stack large enough for it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/large_stack.hpp"
#include "program/program_start.hpp"

namespace velto::gui {
namespace {

// Uses about `frames` times 64 KiB of stack.
int deep(int frames)
{
    volatile char frame[64 * 1024];
    frame[0] = static_cast<char>(frames);
    frame[sizeof frame - 1] = 1;
    if (frames == 0) return frame[0];
    return deep(frames - 1) + frame[sizeof frame - 1];
}

TEST(ProgramStart, TheContextIsBuiltOnAThreadWhoseStackHoldsMoreThanTheDefault)
{
    const auto context = build_context_on_large_stack();
    ASSERT_TRUE(context.ok()) << context.error().full();
    EXPECT_EQ(context->identifier, build_app_context()->identifier);

    // 6 MiB: more than a Windows thread gets by default, within kContextStack.
    std::thread::id ran_on;
    int depth = 0;
    ASSERT_TRUE(platform::run_on_stack_of(kContextStack, [&] {
        ran_on = std::this_thread::get_id();
        depth = deep(96);
    }));
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_EQ(depth, 96);
}

} // namespace
} // namespace velto::gui
