// When the colour warning is printed, and what it names.
#include <map>

#include <gtest/gtest.h>

#include "tui/colour_warning.hpp"

namespace velto {
namespace {

std::map<std::string, std::string> g_env;

std::optional<std::string> fake_env(const char* name)
{
    auto found = g_env.find(name);
    return found == g_env.end() ? std::nullopt : std::optional<std::string>(found->second);
}

TEST(ColourWarning, OnlyATruecolorTerminalWithoutNoColorSkipsIt)
{
    struct Case {
        std::map<std::string, std::string> env;
        bool warned;
    };
    const Case cases[] = {
        {{{"COLORTERM", "truecolor"}}, false},
        {{{"COLORTERM", "24bit"}}, false},
        {{{"COLORTERM", "truecolor"}, {"NO_COLOR", ""}}, true},
        {{{"COLORTERM", "TRUECOLOR"}}, true},
        {{{"COLORTERM", "256color"}}, true},
        {{{"COLORTERM", "true\xff"
                        "color"}},
         true},
        {{}, true},
    };
    for (const Case& c : cases) {
        g_env = c.env;
        EXPECT_EQ(tui::colour_warning(fake_env).has_value(), c.warned) << ::testing::PrintToString(c.env);
    }
}

TEST(ColourWarning, NamesTheTerminalOrUnknown)
{
    g_env = {{"TERM_PROGRAM", "WezTerm"}};
    const std::string named = tui::colour_warning(fake_env).value();
    EXPECT_EQ(named.substr(0, named.find('\n', 1) + 1),
              "\n\x1b[33m! Velto: terminal 'WezTerm' does not advertise truecolor (COLORTERM unset).\x1b[0m\n");
    EXPECT_TRUE(named.ends_with("\n\n  Starting anyway in 3 seconds — press Ctrl+C to abort.\n"));

    g_env = {{"TERM_PROGRAM", "bad\xff"}};
    EXPECT_NE(tui::colour_warning(fake_env).value().find("terminal 'unknown'"), std::string::npos);
    g_env = {};
    EXPECT_NE(tui::colour_warning(fake_env).value().find("terminal 'unknown'"), std::string::npos);
}

// A terminal is taken at its environment's word; a Windows console shows
// 24-bit colour once its virtual-terminal output is on, so it needs no
// environment; one that cannot switch it on is told in plain words (it
// would print escape codes as text), without a wait, and the start ends.
TEST(ColourNotice, EachKindOfConsoleIsToldWhatApplies)
{
    using platform::ConsoleColour;
    g_env = {};
    const auto terminal = tui::colour_notice(ConsoleColour::TerminalSays, fake_env);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->text, tui::colour_warning(fake_env).value());
    EXPECT_TRUE(terminal->pause);
    EXPECT_FALSE(terminal->fatal);
    g_env = {{"COLORTERM", "truecolor"}};
    EXPECT_FALSE(tui::colour_notice(ConsoleColour::TerminalSays, fake_env));

    for (const auto& env : {std::map<std::string, std::string>{}, {{"NO_COLOR", ""}}}) {
        g_env = env;
        EXPECT_FALSE(tui::colour_notice(ConsoleColour::TrueColour, fake_env)) << ::testing::PrintToString(env);
    }

    g_env = {};
    const auto old_console = tui::colour_notice(ConsoleColour::NoSequences, fake_env);
    ASSERT_TRUE(old_console);
    EXPECT_TRUE(old_console->fatal);
    EXPECT_FALSE(old_console->pause);
    EXPECT_EQ(old_console->text.find('\x1b'), std::string::npos) << "no escape code reaches such a console";
    EXPECT_TRUE(old_console->text.starts_with("velto-tui: this console cannot show Velto")) << old_console->text;
    EXPECT_NE(old_console->text.find("Windows Terminal"), std::string::npos) << old_console->text;
    EXPECT_EQ(old_console->text.find("COLORTERM"), std::string::npos) << old_console->text;
}

} // namespace
} // namespace velto
