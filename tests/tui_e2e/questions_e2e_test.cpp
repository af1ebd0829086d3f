// What velto-tui asks and tells, from outside: a paste is never keys, a kill
// never lands on a process the user did not see, the kill question keeps its
// PID, and the screen says what it did and what it cannot show.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "support/tmux_pane.hpp"
#include "tui_e2e/renamed_sleeps.hpp"
#include "tui_e2e/tui_session.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

std::string tag(const char* stem) { return stem + std::to_string(::getpid() % 100000); }

// The value of a settings key as the file holds it, or "" when it is absent.
std::string setting(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + " = ")) return line.substr(key.size() + 3);
    return {};
}

// Pastes text the way a terminal does once the program asked for bracketed
// paste (tmux adds the marks only then).
void paste(const test::TmuxPane& pane, const std::string& text)
{
    pane.run({"set-buffer", text});
    pane.run({"paste-buffer", "-p", "-t", "=pane:"});
}

// With a search for a victim open, a pasted shell line must neither kill it
// nor change a choice: "x" and "y" in it are text, not the kill and its
// answer, "h" and "+" not the chart mode and the interval. Into the search
// field, where text belongs, a paste is typed.
TEST(Questions, APasteIsNeverKeystrokes)
{
    const std::string victim = tag("vpaste");
    RenamedSleeps sleeps(victim, 1);
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("p");
    tui.pane().type("/");
    paste(tui.pane(), victim);
    ASSERT_TRUE(tui.pane().shows(" / " + victim)) << tui.pane().screen();
    ASSERT_TRUE(tui.pane().shows("(1 match)")) << tui.pane().screen();
    tui.pane().keys({"Enter"});
    ASSERT_TRUE(tui.pane().shows("│▸ " + victim)) << tui.pane().screen();

    paste(tui.pane(), "export https_proxy=http://127.0.0.1:3128\n+h-xy");
    // A key typed after the paste, as a person types it: once the paste has
    // been read. A ? that still came in the paste's burst is the paste's, so
    // it is typed until the help shows; once it acts, the paste was read.
    ASSERT_TRUE(tui.pane().input_read());
    ASSERT_TRUE(test::wait_until([&] {
        tui.pane().type("?");
        return tui.pane().shows("Velto — help", std::chrono::seconds(5));
    })) << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("CONFIRM KILL"), std::string::npos) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    EXPECT_TRUE(sleeps.running(0)) << "the paste killed the process it found";
    // The box closed: q goes only now, as a key of its own and not Alt+q.
    ASSERT_TRUE(tui.pane().shows_no("Velto — help")) << tui.pane().screen();

    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    EXPECT_TRUE(sleeps.running(0));
    const std::string saved = tui.settings();
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"refresh_ms", "500"},
                                     {"chart_tab", "\"cpu\""},
                                     {"chart_mode", "\"default\""}}) {
        const std::string held = setting(saved, key);
        EXPECT_TRUE(held.empty() || held == value) << key << " = " << held << "\n" << saved;
    }
}

// A control character inside a paste is no letter of it: Ctrl+C in the
// middle of a pasted name leaves the name as it was pasted.
TEST(Questions, CtrlCInsideAPasteTypesNoLetter)
{
    const std::string victim = tag("vctrlc");
    RenamedSleeps sleeps(victim, 1);
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("p");
    tui.pane().type("/");
    paste(tui.pane(), victim.substr(0, 3) + "\x03" + victim.substr(3));
    ASSERT_TRUE(tui.pane().shows("(1 match)")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows(" / " + victim + " ")) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(tui.pane().shows_no("(1 match)")) << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// The highlighted process ends: its row stays where it was, marked as
// ended, and x on it says so instead of asking about the process that took
// its place. The next move of the selection leaves it behind.
TEST(Questions, AKillNamesTheProcessTheUserSaw)
{
    const std::string name = tag("vend");
    RenamedSleeps sleeps(name, 3);
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("p");
    tui.pane().type("/" + name);
    ASSERT_TRUE(lists_every(tui.pane(), sleeps));
    tui.pane().keys({"Enter"});
    tui.pane().keys({"Down"});
    pid_t chosen = -1;
    ASSERT_TRUE(test::wait_until([&] {
        const std::string screen = tui.pane().screen();
        const std::size_t at = screen.find("│▸ " + name);
        if (at == std::string::npos) return false;
        std::istringstream(screen.substr(at + std::string("│▸ ").size() + name.size())) >> chosen;
        return chosen > 0;
    })) << tui.pane().screen();
    const std::size_t index =
        static_cast<std::size_t>(std::find(sleeps.pids().begin(), sleeps.pids().end(), chosen) - sleeps.pids().begin());
    ASSERT_LT(index, 3u);

    ASSERT_EQ(::kill(chosen, SIGKILL), 0);
    ASSERT_TRUE(sleeps.killed(index));
    const std::string ended = "▸ " + name;
    ASSERT_TRUE(tui.pane().shows("ended")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows(ended)) << tui.pane().screen();
    tui.pane().type("x");
    EXPECT_TRUE(tui.pane().shows(name + " (PID " + std::to_string(chosen) + ") has ended")) << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("CONFIRM KILL"), std::string::npos) << tui.pane().screen();
    for (std::size_t i = 0; i < 3; ++i) {
        if (i == index) continue;
        EXPECT_TRUE(sleeps.running(i));
    }
    tui.pane().keys({"Down"});
    EXPECT_TRUE(test::wait_until([&] { return tui.pane().screen().find("ended") == std::string::npos; }))
        << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// The kill question at 40x12 keeps the PID whatever the name: the name
// gives way.
TEST(Questions, TheKillQuestionCutsTheNameNeverThePid)
{
    const std::string name = tag("vq") + std::string(60, 'L') + "_sleep_copy";
    RenamedSleeps sleeps(name, 1);
    Tui tui({.cols = 40, .rows = 12});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("Terminal size")) << tui.pane().screen();
    tui.pane().type("x"); // past the size notice
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("p");
    tui.pane().type("/" + tag("vq"));
    ASSERT_TRUE(tui.pane().shows("(1 match)")) << tui.pane().screen();
    tui.pane().keys({"Enter"});
    ASSERT_TRUE(tui.pane().shows("│▸ ")) << tui.pane().screen();
    tui.pane().type("x");
    EXPECT_TRUE(tui.pane().shows("… (PID " + std::to_string(sleeps.pids()[0]) + ")? ")) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("CONFIRM KILL") == std::string::npos; }));
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    EXPECT_TRUE(sleeps.running(0));
}

// "s" on the dashboard says where the file went; at 80x24 the chart and the
// list, too small to show anything, say what would.
TEST(Questions, TheScreenSaysWhatItDidAndWhatItCannotShow)
{
    Tui tui({.cols = 80, .rows = 24});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("Terminal size")) << tui.pane().screen();
    tui.pane().type("x"); // past the size notice
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("Taller terminal for the chart")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("│Press p for the processes")) << tui.pane().screen();
    tui.pane().type("s");
    EXPECT_TRUE(tui.pane().shows(" Snapshot saved to ~/velto-snapshots/velto-snapshot-")) << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

} // namespace
} // namespace velto
