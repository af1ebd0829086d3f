// What the terminal shows is what velto-tui drew: names a terminal may not
// print as they are, log records, the ticker's right end, what a resize
// leaves after the quit, a stop and a continue from the shell, a stop asked
// for from outside, a large paste.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "support/tmux_pane.hpp"
#include "tui_e2e/tui_session.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// Columns that the characters of `text` take; every character the screens
// below hold takes one column, but for the wide ones (名 and the emoji) and
// the combining mark.
std::size_t columns_of(std::string_view text)
{
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead & 0xC0) == 0x80) continue;
        if (text.substr(i).starts_with("名") || lead >= 0xF0) // every four-byte character here is a wide emoji
            columns += 2;
        else if (!text.substr(i).starts_with("\u0301"))
            columns += 1;
    }
    return columns;
}

// One sleeping process per name: a copy of sleep under that name.
class NamedProcesses {
public:
    explicit NamedProcesses(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            const auto program = dir_ / name;
            std::filesystem::copy_file("/bin/sleep", program);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            pids_.push_back(pid);
        }
    }
    ~NamedProcesses()
    {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid(std::size_t index) const { return pids_[index]; }

private:
    TempDir dir_;
    std::vector<pid_t> pids_;
};

// Names with characters a terminal prints as nothing, joins to the cell
// before, or reorders, or that terminals draw at widths of their own (joined
// emoji, flags, variation selectors, skin tones, tags, characters newer than
// their tables), beside plain names: the pieces terminals join are left out
// and the rest takes one cell as U+FFFD, and every row's PID ends in the
// header's column, in the terminal as in the frame.
TEST(TerminalScreen, NamesATerminalMayNotPrintTakeOneCellEach)
{
    const std::string tag = "vq" + std::to_string(::getpid() % 1000);
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"ab", "ab"},
        {"a\u2028b", "a\uFFFDb"},           // line separator
        {"a\u2029b", "a\uFFFDb"},           // paragraph separator
        {"a\u202Eb", "a\uFFFDb"},           // right-to-left override
        {"\u2066a\u2069", "\uFFFDa\uFFFD"}, // isolates
        {"a\u0378b", "a\uFFFDb"},           // unassigned
        {"e\u0301x", "e\u0301x"},           // a combining mark stays in its cell
        {"名x", "名x"},                     // a wide character takes two
        {"plain", "plain"},
        {"qq\u200D\U0001F525fires", "qq\U0001F525fires"},                                   // joiner before an emoji
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", "\U0001F468\U0001F469\U0001F467x"}, // joined family
        {"\U0001F1E9\U0001F1EAx", "\uFFFD\uFFFDx"},                                         // a flag
        {"\u2764\uFE0Fx", "\u2764x"},                                                       // a variation selector
        {"\U0001F44D\U0001F3FDx", "\U0001F44Dx"},                                           // a skin tone
        {"\U0001F3F4\U000E0067\U000E0062\U000E007Fx", "\U0001F3F4x"},                       // tags
        {"\U0001FAE8x", "\uFFFDx"},                                                         // newer than the tables
        {"plainer", "plainer"},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(tag + c.name);
    NamedProcesses processes(names);

    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("p");
    tui.pane().type("/");
    tui.pane().type(tag);
    ASSERT_TRUE(tui.pane().shows("(" + std::to_string(names.size()) + " matches)")) << tui.pane().screen();
    tui.pane().keys({"Enter"});

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string shown = tag + cases[i].shown;
        const std::string pid = std::to_string(processes.pid(i));
        std::vector<std::string> lines;
        const bool found = test::wait_until([&] {
            lines = screen_lines(tui.pane().screen());
            for (const std::string& line : lines)
                if (line.find(shown) != std::string::npos && line.find(" " + pid + " ") != std::string::npos)
                    return true;
            return false;
        });
        ASSERT_TRUE(found) << shown << "\n" << tui.pane().screen();
        std::size_t header_end = 0;
        for (const std::string& line : lines)
            if (line.find("    PID ") != std::string::npos && line.find("NAME") != std::string::npos)
                header_end = columns_of(line.substr(0, line.find("    PID ") + 7));
        ASSERT_GT(header_end, 0u);
        for (const std::string& line : lines) {
            const std::size_t pid_at = line.find(" " + pid + " ");
            if (line.find(shown) == std::string::npos || pid_at == std::string::npos) continue;
            EXPECT_EQ(columns_of(line.substr(0, pid_at + 1 + pid.size())), header_end) << line;
        }
    }
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// A plugin that cannot start, under a name with an escape sequence, and
// debug logging on: the records go to the state folder's file, without the
// escape, and never over the dashboard.
TEST(TerminalScreen, LogRecordsGoToTheStateFolderNotOverTheDashboard)
{
    TempDir folder;
    const auto config = folder.write("velto.toml", "[[plugins]]\nname = \"evil\\u001b[5mname\"\n"
                                                   "command = \"/nonexistent/velto-plugin\"\n");
    TempDir state;
    Tui tui({.env = {{"VELTO_LOG", "debug"}, {"XDG_STATE_HOME", state.path().string()}},
             .args = {"--config", config.string()}});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    const auto log_file = state / "velto/velto.log";
    std::string log;
    ASSERT_TRUE(test::wait_until([&] {
        log = test::read_text(log_file);
        return log.find("Failed to spawn plugin 'evil[5mname'") != std::string::npos;
    })) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_NE(log.find(" info  velto::telemetry] "), std::string::npos) << log; // below the default level

    // Sampling and a retry of the plugin meanwhile, all of it in the file.
    const auto failures = [&] {
        std::size_t count = 0;
        const std::string text = test::read_text(log_file);
        for (auto at = text.find("Failed to spawn plugin"); at != std::string::npos;
             at = text.find("Failed to spawn plugin", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(test::wait_until([&] { return failures() >= 2; })) << test::read_text(log_file);
    const std::vector<std::string> lines = screen_lines(tui.pane().screen());
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_TRUE(lines[0].starts_with(" Velto v1.5.1 │ CPU ")) << lines[0];
    EXPECT_TRUE(lines[44].starts_with(" q quit")) << lines[44];
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("velto_tui::"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed to spawn"), std::string::npos) << line;
    }
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    tui.expect_restored();
}

// A plugin metric of 1e308 and the host and clock at the right end, at 160
// and at 60 columns: items give way whole, nothing writes over another.
TEST(TerminalScreen, TickerItemsNeverRunIntoTheHostAndClock)
{
    TempDir folder;
    const auto config =
        folder.write("velto.toml", std::string("[[plugins]]\nname = \"big\"\ncommand = \"") + VELTO_FAKE_PLUGIN +
                                       "\"\nargs = [\"answer\", \"--metric\", \"huge:1e308:x\"]\n");
    Tui tui({.args = {"--config", config.string()}});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("│ huge ")) << tui.pane().screen();
    char host[256] = "";
    ::gethostname(host, sizeof host);
    for (int cols : {160, 60}) {
        tui.pane().resize(cols, 45);
        std::string row;
        const bool drawn = test::wait_until([&] {
            const std::vector<std::string> lines = screen_lines(tui.pane().screen());
            row = lines.empty() ? "" : lines[0];
            return columns_of(row) == static_cast<std::size_t>(cols) - 1; // the capture drops the last blank
        });
        ASSERT_TRUE(drawn) << cols << ": " << row;
        // "host  HH:MM:SS" at the end, whole items before it: each ends with
        // its separator, but the AI activity, which comes last.
        const std::size_t at = row.rfind(std::string(host) + "  ");
        ASSERT_NE(at, std::string::npos) << row;
        EXPECT_EQ(columns_of(row.substr(at)), std::string(host).size() + 2 + 8) << row;
        std::string items = row.substr(0, at);
        while (!items.empty() && items.back() == ' ') items.pop_back();
        const bool whole = items.ends_with("│") || items.ends_with(" idle") || items.ends_with(" loading") ||
                           items.ends_with(" inferring");
        EXPECT_TRUE(whole) << cols << ": " << row;
    }
    tui.pane().resize(160, 45);
    EXPECT_TRUE(tui.pane().shows("│ huge 1.0e+308x │ ")) << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// Resized while it runs, the program still draws on the alternate screen
// only: after the quit, the shell's screen holds what the shell printed and
// nothing of a frame, whatever sizes the terminal went through.
TEST(TerminalScreen, AResizeLeavesNothingOnTheShellsScreen)
{
    struct Size {
        int cols, rows;
    };
    const std::vector<Size> walks[] = {
        {{200, 50}},
        {{200, 50}, {120, 30}},
    };
    const std::vector<std::string> shell = {"shell line one", "shell line two", "shell line three"};
    for (const std::vector<Size>& walk : walks) {
        Tui tui({.cols = 80, .rows = 24, .shell_lines = shell});
        REQUIRE_TMUX(tui);
        ASSERT_TRUE(tui.pane().shows("? help")) << tui.pane().screen();
        for (const Size size : walk) {
            tui.pane().resize(size.cols, size.rows);
            // Drawn again at the new size: the status bar on its last row.
            const bool drawn = test::wait_until([&] {
                const std::vector<std::string> lines = screen_lines(tui.pane().screen());
                return lines.size() == static_cast<std::size_t>(size.rows) &&
                       lines.back().find("? help") != std::string::npos;
            });
            ASSERT_TRUE(drawn) << size.cols << "x" << size.rows << "\n" << tui.pane().screen();
        }
        tui.pane().type("q");
        EXPECT_EQ(tui.exit_code(), 0);
        tui.expect_restored();
        std::vector<std::string> left;
        for (const std::string& line : screen_lines(tui.pane().screen()))
            if (!test::trimmed(line).empty()) left.push_back(test::trimmed(line));
        EXPECT_EQ(left, shell) << walk.back().cols << "x" << walk.back().rows << "\n" << tui.pane().screen();
    }
}

// The one child of the pane's shell.
pid_t program_of(const TmuxPane& pane)
{
    const std::string shell = pane.format("#{pane_pid}");
    std::string children;
    test::wait_until([&] {
        children = test::read_text("/proc/" + shell + "/task/" + shell + "/children");
        return !children.empty();
    });
    return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
}

// A value of /proc/PID/status in KiB ("VmRSS", "VmHWM").
long status_kib(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// SIGSTOP, then fg in an interactive shell: the shell had the terminal in
// its own mode meanwhile and wrote over the screen. Back, the program is in
// raw mode on the alternate screen again, and every cell is its own.
TEST(TerminalScreen, AfterAStopAndFgTheInterfaceIsBackWhole)
{
    TempDir home;
    home.write(".config/velto/settings.toml", "telemetry_prompted = true\n");
    const std::string env = "env -u NO_COLOR -u VELTO_LOG -u VELTO_RELEASES_API -u XDG_STATE_HOME COLORTERM=truecolor "
                            "HOME=" +
                            shell_quote(home.path().string()) +
                            " XDG_CONFIG_HOME=" + shell_quote((home / ".config").string()) + " PS1='$ '";
    TmuxPane pane(env + " bash --norc --noprofile -i", 100, 30);
    if (!pane.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pane.shows("$")) << pane.screen();
    pane.type(shell_quote(test::bin_path("velto-tui")));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.shows("500ms")) << pane.screen();
    const pid_t program = program_of(pane);
    ASSERT_GT(program, 0);

    ASSERT_EQ(::kill(program, SIGSTOP), 0);
    ASSERT_TRUE(pane.shows("Stopped")) << pane.screen();
    pane.type("fg");
    pane.keys({"Enter"});
    std::vector<std::string> lines;
    const bool whole = test::wait_until(
        [&] {
            lines = screen_lines(pane.screen());
            if (lines.size() != 30 || !lines[0].starts_with(" Velto v1.5.1 │ CPU ") ||
                !lines[29].starts_with(" q quit"))
                return false;
            for (const std::string& line : lines)
                if (line.find("Stopped") != std::string::npos || line.find("$ ") != std::string::npos) return false;
            return true;
        },
        10s);
    EXPECT_TRUE(whole) << pane.screen();
    EXPECT_EQ(pane.format("#{alternate_on}"), "1");

    // Raw mode: a key acts at once, with no echo and no Enter.
    pane.type("?");
    EXPECT_TRUE(pane.shows("┌ Velto — help ─", 10s)) << pane.screen();
    pane.type("z");
    pane.type("q");
    EXPECT_TRUE(test::wait_until([&] { return ::kill(program, 0) != 0; })) << pane.screen();
}

// A stop asked for from outside (kill -TSTP; raw mode sends none for
// Ctrl+Z): the shell's prompt comes back on the main screen with the cursor
// shown, as after a quit; fg brings the interface back whole.
TEST(TerminalScreen, AStopFromOutsideHandsTheTerminalBackUntilFg)
{
    TempDir home;
    home.write(".config/velto/settings.toml", "telemetry_prompted = true\n");
    const std::string env = "env -u NO_COLOR -u VELTO_LOG -u VELTO_RELEASES_API -u XDG_STATE_HOME COLORTERM=truecolor "
                            "HOME=" +
                            shell_quote(home.path().string()) +
                            " XDG_CONFIG_HOME=" + shell_quote((home / ".config").string()) + " PS1='$ '";
    TmuxPane pane(env + " bash --norc --noprofile -i", 100, 30);
    if (!pane.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pane.shows("$")) << pane.screen();
    pane.type(shell_quote(test::bin_path("velto-tui")));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.shows("500ms")) << pane.screen();
    const pid_t program = program_of(pane);
    ASSERT_GT(program, 0);

    ASSERT_EQ(::kill(program, SIGTSTP), 0);
    ASSERT_TRUE(pane.shows("Stopped")) << pane.screen();
    EXPECT_EQ(pane.format("#{alternate_on}"), "0") << pane.screen();
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1");
    EXPECT_EQ(pane.screen().find("q quit"), std::string::npos) << "the dashboard is under the prompt";
    // The shell reads a line as usual.
    pane.type("echo ba''ck");
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.shows("back")) << pane.screen();

    pane.type("fg");
    pane.keys({"Enter"});
    EXPECT_TRUE(test::wait_until(
        [&] {
            const std::vector<std::string> lines = screen_lines(pane.screen());
            return lines.size() == 30 && lines[0].starts_with(" Velto v1.5.1 │ CPU ") &&
                   lines[29].starts_with(" q quit");
        },
        10s))
        << pane.screen();
    EXPECT_EQ(pane.format("#{alternate_on}"), "1");
    pane.type("?");
    EXPECT_TRUE(pane.shows("┌ Velto — help ─", 10s)) << pane.screen();
    pane.type("z");
    pane.type("q");
    EXPECT_TRUE(test::wait_until([&] { return ::kill(program, 0) != 0; })) << pane.screen();
}

// A megabyte pasted onto the dashboard: the keys wait in a bounded queue,
// so the program's memory hardly grows, and its end is dropped.
TEST(TerminalScreen, AMegabytePasteLeavesMemoryAlmostAsItWas)
{
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    const pid_t program = program_of(tui.pane());
    ASSERT_GT(program, 0);
    // Settled: the chart's samples cover a few seconds.
    ASSERT_TRUE(test::wait_until([&] { return std::regex_search(tui.pane().screen(), std::regex("[3-9]s · 500ms")); }))
        << tui.pane().screen();
    const long peak_before = status_kib(program, "VmHWM");
    const long resident_before = status_kib(program, "VmRSS");
    ASSERT_GT(peak_before, 0);

    TempDir folder;
    const auto paste = folder.write("paste", std::string(1 << 20, 'z')); // z does nothing on the dashboard
    tui.pane().run({"load-buffer", paste.string()});
    tui.pane().run({"paste-buffer", "-t", "=pane:"});
    // Everything is read once a key typed after it acts; "3" (the DEV
    // filter) does the same however often it comes.
    EXPECT_TRUE(test::wait_until(
        [&] {
            tui.pane().type("3");
            std::this_thread::sleep_for(200ms);
            return tui.pane().screen(true).find("\x1b[1m\x1b[38;2;96;165;250m ■ DEV ") != std::string::npos;
        },
        60s))
        << tui.pane().screen();

    EXPECT_LT(status_kib(program, "VmHWM") - peak_before, 16 * 1024);
    EXPECT_LT(status_kib(program, "VmRSS") - resident_before, 16 * 1024);
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

} // namespace
} // namespace velto
