// The terminal guard from outside: velto-term-probe takes the terminal of a
// tmux pane and ends by each way out; afterwards the pane must be back in its
// own mode on the main screen with the cursor shown, and text pasted there
// must reach the shell's next program without paste marks.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_pane.hpp"
#include "term/key.hpp"

namespace velto::term {
namespace {

using namespace std::chrono_literals;
using velto::test::find_program;
using velto::test::read_text;
using velto::test::run_program;
using velto::test::trimmed;
using velto::test::wait_until;

struct Probe {
    velto::test::TempDir folder;
    velto::test::TmuxPane pane;

    explicit Probe(const std::string& mode)
        // No core files from the abort and SIGQUIT cases.
        : pane("sh -c 'ulimit -c 0; stty -g > " + (folder / "before").string() + "; " + VELTO_TERM_PROBE + " " + mode +
                   " " + folder.path().string() + "; echo $? > " + (folder / "code").string() + "; stty -g > " +
                   (folder / "after").string() + "; exec cat -v > " + (folder / "pasted").string() + "'",
               80, 24)
    {}

    bool ready() const
    {
        return wait_until([&] { return !read_text(folder / "ready").empty(); });
    }
    pid_t pid() const { return static_cast<pid_t>(std::stol(read_text(folder / "ready"))); }
    std::string tty_mode() const
    {
        return trimmed(run_program(find_program("stty"), {"-g", "-F", pane.format("#{pane_tty}")}).out);
    }
    std::optional<int> exit_code() const
    {
        if (!wait_until([&] { return !read_text(folder / "after").empty(); })) return std::nullopt;
        return std::stoi(read_text(folder / "code"));
    }
};

struct WayOut {
    const char* name;
    const char* mode;
    int signal; // 0: the key "x" ends it
    int code;   // as the shell reports it: 128 + signal when killed by one
    const char* on_screen;
};

TEST(TerminalGuard, EveryWayOutRestoresTheTerminal)
{
    const WayOut ways[] = {
        {"normal quit", "quit", 0, 0, nullptr},
        {"error after start-up", "error", 0, 1, "Error: running the probe"},
        {"panic", "panic", 0, 101, "velto: fatal: the probe gave up"},
        {"abort", "abort", 0, 128 + SIGABRT, nullptr},
        {"SIGTERM", "wait", SIGTERM, 128 + SIGTERM, nullptr},
        {"SIGHUP", "wait", SIGHUP, 128 + SIGHUP, nullptr},
        {"SIGINT", "wait", SIGINT, 128 + SIGINT, nullptr},
        {"SIGQUIT", "wait", SIGQUIT, 128 + SIGQUIT, nullptr},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        Probe probe(way.mode);
        if (!probe.pane.available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(probe.ready());
        EXPECT_EQ(probe.pane.format("#{alternate_on}"), "1");
        EXPECT_EQ(probe.pane.format("#{cursor_flag}"), "0");
        const std::string before = trimmed(read_text(probe.folder / "before"));
        EXPECT_NE(probe.tty_mode(), before) << "raw mode is on while the probe runs";

        if (way.signal) {
            ASSERT_EQ(::kill(probe.pid(), way.signal), 0);
        } else {
            probe.pane.keys({"x"}, true);
        }

        EXPECT_EQ(probe.exit_code(), way.code);
        EXPECT_EQ(trimmed(read_text(probe.folder / "after")), before);
        EXPECT_EQ(probe.pane.format("#{alternate_on}"), "0");
        EXPECT_EQ(probe.pane.format("#{cursor_flag}"), "1");
        // A message written after the restore lands on the main screen.
        if (way.on_screen) {
            EXPECT_NE(probe.pane.screen().find(way.on_screen), std::string::npos) << probe.pane.screen();
        }
        // Bracketed paste is off again: a paste reaches the next program as
        // plain text, line by line.
        probe.pane.run({"set-buffer", "pasted\n"});
        probe.pane.run({"paste-buffer", "-p", "-t", "=pane:"});
        EXPECT_TRUE(wait_until([&] { return !read_text(probe.folder / "pasted").empty(); }));
        EXPECT_EQ(read_text(probe.folder / "pasted"), "pasted\n");
    }
}

std::string key_line(KeyCode code, char32_t ch = 0, std::uint8_t mods = ModNone)
{
    return "key " + std::to_string(static_cast<int>(code)) + " " + std::to_string(static_cast<std::uint32_t>(ch)) +
           " " + std::to_string(static_cast<int>(mods));
}

TEST(TerminalGuard, KeysAndResizesArriveDecoded)
{
    Probe probe("events");
    if (!probe.pane.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(probe.ready());

    struct Step {
        std::vector<std::string> tmux_keys;
        bool literal;
        std::string logged;
    };
    const Step steps[] = {
        {{"Up"}, false, key_line(KeyCode::Up)},
        {{"é"}, true, key_line(KeyCode::Char, U'é')},
        {{"C-c"}, false, key_line(KeyCode::Char, 'c', ModCtrl)},
        {{"M-x"}, false, key_line(KeyCode::Char, 'x', ModAlt)},
        {{"Escape"}, false, key_line(KeyCode::Esc)},
        {{"Home"}, false, key_line(KeyCode::Home)},
        {{"End"}, false, key_line(KeyCode::End)},
        {{"DC"}, false, key_line(KeyCode::Delete)},
        {{"BTab"}, false, key_line(KeyCode::BackTab, 0, ModShift)},
        {{"Enter"}, false, key_line(KeyCode::Enter)},
        {{"BSpace"}, false, key_line(KeyCode::Backspace)},
    };
    std::vector<std::string> expected;
    auto logged_lines = [&] {
        std::vector<std::string> lines;
        std::stringstream in(read_text(probe.folder / "events"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    for (const Step& step : steps) {
        probe.pane.keys(step.tmux_keys, step.literal);
        expected.push_back(step.logged);
        // One at a time, so no key lands inside another's Esc time-out.
        EXPECT_TRUE(wait_until([&] { return logged_lines().size() >= expected.size(); })) << step.logged;
    }
    probe.pane.resize(100, 30);
    expected.push_back("resize 100x30");
    EXPECT_TRUE(wait_until([&] { return logged_lines().size() >= expected.size(); }));
    // Pasted text comes marked, its line end dropped, its "x" no key that ends the probe.
    probe.pane.run({"set-buffer", "x\u00e9\n"});
    probe.pane.run({"paste-buffer", "-p", "-t", "=pane:"});
    expected.push_back(key_line(KeyCode::Char, 'x') + " pasted");
    expected.push_back(key_line(KeyCode::Char, U'\u00e9') + " pasted");
    EXPECT_TRUE(wait_until([&] { return logged_lines().size() >= expected.size(); }));
    EXPECT_EQ(logged_lines(), expected);

    probe.pane.keys({"x"}, true);
    EXPECT_EQ(probe.exit_code(), 0);
    EXPECT_EQ(probe.pane.format("#{alternate_on}"), "0");
}

} // namespace
} // namespace velto::term
