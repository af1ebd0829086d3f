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

} // namespace
} // namespace velto
