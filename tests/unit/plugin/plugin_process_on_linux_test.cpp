// What a plugin child holds, read from /proc, which only Linux has.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "plugin_process_fixture.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::PluginProcessTest;

TEST_F(PluginProcessTest, ChildrenInheritOnlyTheirOwnStreams)
{
    PluginProcess first = started("silent");
    PluginProcess second = started("silent");
    const auto fd_dir = "/proc/" + std::to_string(second.child->process.pid()) + "/fd";
    std::vector<std::string> fds;
    // Once it runs the plugin's program: until then it holds what the fork gave it.
    test::wait_until([&] { return (fds = test::list_names(fd_dir)).size() == 3; });
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << "a pipe of another plugin leaked";
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink(fd_dir + "/2", ec), "/dev/null");
}

} // namespace
} // namespace velto
