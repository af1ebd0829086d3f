// Starting children: what is found and what is refused, and no child
// outlives the thread that started it.
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcessStart, FindsProgramsAsThePathSearchDoesAndNamesWhyOneCannotRun)
{
    test::TempDir dir;
    const auto text = dir.write("notes.txt", "just text\n");
    const auto folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    const auto script = dir.write("bin/velto-test-script", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A folder that is not there, an empty entry (the current folder), then ours.
    test::ScopedEnv path("PATH",
                         (dir.path() / "missing").string() + "::" + (dir.path() / "bin").string() + ":/usr/bin:/bin");

    struct Case {
        std::string program;
        std::string error; // empty: it starts
    };
    const Case cases[] = {
        {"sleep", ""},
        {"velto-test-script", ""},
        {"/bin/sleep", ""},
        {"velto-no-such-program", "No such file or directory (os error 2)"},
        {(dir.path() / "missing").string(), "No such file or directory (os error 2)"},
        {"", "No such file or directory (os error 2)"},
        {folder.string(), "Permission denied (os error 13)"},
        {text.string(), "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        auto child = platform::ChildProcess::spawn(c.program, {"0"});
        if (c.error.empty()) {
            ASSERT_TRUE(child.ok()) << c.program << ": " << child.error().full();
            EXPECT_TRUE(child->wait_for_exit(20s)) << c.program;
        } else {
            ASSERT_FALSE(child.ok()) << c.program;
            EXPECT_EQ(child.error().full(), c.error) << c.program;
        }
    }
}

// Plugins are started on the sampler's thread: if the program is killed
// outright, nothing of ours runs, and only the system can end them.
TEST(ChildProcessStart, ChildEndsWithTheThreadThatStartedIt)
{
    std::optional<platform::ChildProcess> child;
    std::thread starter([&] {
        auto started = platform::ChildProcess::spawn("sleep", {"60"});
        if (started) child.emplace(std::move(started).value());
    });
    starter.join();
    ASSERT_TRUE(child.has_value());
    EXPECT_TRUE(child->wait_for_exit(10s)) << "the child outlived the thread that started it";
}

} // namespace
} // namespace velto
