#pragma once
// One velto-tui in a tmux pane of its own, with its own home and
// configuration folders; the shell around it records the terminal mode
// before and after, and the exit code.

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_pane.hpp"

namespace velto {

using test::TempDir;
using test::TmuxPane;

inline std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct RunOptions {
    int cols = 160;
    int rows = 45;
    bool prompted = true; // the telemetry question was answered before
    std::map<std::string, std::string> env = {};
    std::vector<std::string> args = {};
    bool truecolor = true;
    bool sanitized = false;                             // the AddressSanitizer build
    std::optional<std::string> settings = std::nullopt; // settings.toml's text, in place of `prompted`'s
    bool read_only_config = false;                      // the program sees its configuration folder read-only
    std::vector<std::string> shell_lines = {};          // what the shell prints before it starts the program
    bool shell_survives_hang_up = false; // the shell catches SIGHUP, so none reaches the program when the pane goes
};

// A screen's text, one string per line.
inline std::vector<std::string> screen_lines(const std::string& screen)
{
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One velto-tui in a pane of its own. The shell around it records the
// terminal mode before and after, and the exit code.
class Tui {
public:
    explicit Tui(const RunOptions& options = {}) : pane_(command(options), options.cols, options.rows) {}

    TmuxPane& pane() { return pane_; }
    const TempDir& home() const { return home_; }
    std::filesystem::path config_dir() const { return home_ / ".config/velto"; }

    std::optional<int> exit_code() const
    {
        if (!test::wait_until([&] { return !test::read_text(home_ / "after").empty(); })) return std::nullopt;
        return std::stoi(test::read_text(home_ / "code"));
    }
    // The terminal is back as it was: its own mode, the main screen, a cursor.
    void expect_restored() const
    {
        EXPECT_EQ(test::trimmed(test::read_text(home_ / "after")), test::trimmed(test::read_text(home_ / "before")));
        EXPECT_EQ(pane_.format("#{alternate_on}"), "0");
        EXPECT_EQ(pane_.format("#{cursor_flag}"), "1");
    }
    std::string settings() const { return test::read_text(config_dir() / "settings.toml"); }
    // velto-tui's pid, the one child of the pane's shell; -1 when it has none.
    pid_t program_pid() const
    {
        const std::string shell = pane_.format("#{pane_pid}");
        const std::string children = test::read_text("/proc/" + shell + "/task/" + shell + "/children");
        return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
    }

private:
    std::string command(const RunOptions& options)
    {
        if (options.settings)
            home_.write(".config/velto/settings.toml", *options.settings);
        else if (options.prompted)
            home_.write(".config/velto/settings.toml", "telemetry_prompted = true\n");
        std::string env = "env -u NO_COLOR -u VELTO_LOG -u VELTO_RELEASES_API -u XDG_STATE_HOME";
        env += options.truecolor ? " COLORTERM=truecolor" : " -u COLORTERM -u TERM_PROGRAM";
        env += " HOME=" + shell_quote(home_.path().string()) +
               " XDG_CONFIG_HOME=" + shell_quote((home_ / ".config").string()) + " no_proxy=127.0.0.1";
        for (const auto& [name, value] : options.env) env += " " + name + "=" + shell_quote(value);
        std::string program = shell_quote(test::bin_path("velto-tui", options.sanitized));
        for (const auto& arg : options.args) program += " " + shell_quote(arg);
        // A read-only bind mount in a user and mount namespace of its own: it holds for root too.
        if (options.read_only_config)
            program = "unshare -rm sh -c " + shell_quote("mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"") + " " +
                      shell_quote(config_dir().string()) + " " + program;
        const std::string folder = home_.path().string();
        std::string printed = options.shell_survives_hang_up ? "trap : HUP; " : "";
        for (const auto& line : options.shell_lines) printed += "echo " + shell_quote(line) + "; ";
        return "sh -c " +
               shell_quote(printed + "stty -g > " + shell_quote(folder + "/before") + "; cd " + shell_quote(folder) +
                           "; " + env + " " + program + "; echo $? > " + shell_quote(folder + "/code") +
                           "; stty -g > " + shell_quote(folder + "/after") + "; exec sleep 600");
    }

    TempDir home_;
    TmuxPane pane_;
};

} // namespace velto

#define REQUIRE_TMUX(tui)                                                                                              \
    if (!(tui).pane().available()) GTEST_SKIP() << "tmux is not installed"
