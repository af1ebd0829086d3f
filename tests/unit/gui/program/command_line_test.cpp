#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/command_line.hpp"

namespace velto::gui {
namespace {

TEST(GuiCommandLine, VersionAndHelpAreAnsweredAndAnythingElseStarts)
{
    struct Case {
        std::vector<std::string> args;
        const char* starts_with; // nullptr: the program starts
    };
    const Case cases[] = {
        {{"--version"}, "velto-gui 1.5.1\n"},
        {{"-V"}, "velto-gui 1.5.1\n"},
        {{"--help"}, "Desktop system monitor"},
        {{"-h"}, "Desktop system monitor"},
        {{"--version", "--help"}, "Desktop system monitor"},
        {{}, nullptr},
        {{"--", "--version"}, nullptr},
        {{"--", "--bogus"}, nullptr},
        {{"-"}, nullptr},
        {{"C:\\some\\file.txt"}, nullptr},
    };
    for (const Case& c : cases) {
        const auto answer = command_line_answer(c.args);
        if (c.starts_with == nullptr) {
            EXPECT_FALSE(answer.has_value()) << testing::PrintToString(c.args);
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << testing::PrintToString(c.args);
        EXPECT_TRUE(answer->text.starts_with(c.starts_with)) << answer->text;
        EXPECT_EQ(answer->exit_status, 0);
    }
    EXPECT_EQ(command_line_answer(std::vector<std::string>{"-V"})->text, "velto-gui 1.5.1\n");
    EXPECT_NE(command_line_answer(std::vector<std::string>{"-h"})->text.find("-V, --version"), std::string::npos);
}

TEST(GuiCommandLine, AnOptionItDoesNotKnowIsRefusedWithTheUsageAndStatusTwo)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--versions"}, {"-x"}, {"file.txt", "--gapplication-service"}, {"--bogus", "--"}}) {
        const auto answer = command_line_answer(args);
        ASSERT_TRUE(answer.has_value()) << testing::PrintToString(args);
        EXPECT_TRUE(answer->refused);
        EXPECT_EQ(answer->exit_status, 2);
        const std::string& refused = args.front() == "file.txt" ? args[1] : args.front();
        EXPECT_EQ(answer->text, "error: unexpected argument '" + refused +
                                    "' found\n\nUsage: velto-gui [OPTIONS]\n\nFor more information, try '--help'.\n");
    }
    // Help and version come first, whatever else is there.
    EXPECT_FALSE(command_line_answer(std::vector<std::string>{"--bogus", "--help"})->refused);
}

} // namespace
} // namespace velto::gui
