// The terminal guard from outside: velto-term-probe takes the terminal of a
// tmux pane and ends by each way out; afterwards the pane must be back in its
// own mode on the main screen with the cursor shown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "term/key.hpp"

namespace velto::term {
namespace {

using namespace std::chrono_literals;
using velto::test::run_program;

std::string find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// One tmux server of its own with one 80x24 session running a shell command.
class Pane {
public:
    explicit Pane(const std::string& command)
        : tmux_(find_program("tmux")),
          socket_("velto-guard-" + std::to_string(::getpid()) + "-" + std::to_string(next_id_++)),
          target_("=probe:")
    {
        if (tmux_.empty()) return;
        run({"new-session", "-d", "-s", "probe", "-x", "80", "-y", "24", command});
    }
    ~Pane()
    {
        if (!tmux_.empty()) run({"kill-server"});
    }
    bool available() const { return !tmux_.empty(); }

    std::string run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"-L", socket_});
        velto::test::ProgramOptions options;
        options.timeout = 30s;
        return run_program(tmux_, args, options).out;
    }
    std::string format(const std::string& f) const { return trimmed(run({"display", "-p", "-t", target_, f})); }
    void keys(const std::vector<std::string>& keys, bool literal = false) const
    {
        std::vector<std::string> args = {"send-keys", "-t", target_};
        if (literal) args.push_back("-l");
        args.insert(args.end(), keys.begin(), keys.end());
        run(args);
    }
    std::string screen() const { return run({"capture-pane", "-p", "-t", target_}); }
    std::string target() const { return target_; }

private:
    static inline std::atomic<int> next_id_{0};
    std::string tmux_;
    std::string socket_;
    std::string target_;
};

struct Probe {
    velto::test::TempDir folder;
    Pane pane;

    explicit Probe(const std::string& mode)
        // No core files from the abort and SIGQUIT cases.
        : pane("sh -c 'ulimit -c 0; stty -g > " + (folder / "before").string() + "; " + VELTO_TERM_PROBE + " " + mode + " "
               + folder.path().string() + "; echo $? > " + (folder / "code").string() + "; stty -g > "
               + (folder / "after").string() + "; exec sleep 600'")
    {
    }

    bool ready() const
    {
        return wait_until([&] { return !read_file(folder / "ready").empty(); });
    }
    pid_t pid() const { return static_cast<pid_t>(std::stol(read_file(folder / "ready"))); }
    std::string tty_mode() const
    {
        return trimmed(run_program(find_program("stty"), {"-g", "-F", pane.format("#{pane_tty}")}).out);
    }
    std::optional<int> exit_code() const
    {
        if (!wait_until([&] { return !read_file(folder / "after").empty(); })) return std::nullopt;
        return std::stoi(read_file(folder / "code"));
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
        const std::string before = trimmed(read_file(probe.folder / "before"));
        EXPECT_NE(probe.tty_mode(), before) << "raw mode is on while the probe runs";

        if (way.signal) {
            ASSERT_EQ(::kill(probe.pid(), way.signal), 0);
        } else {
            probe.pane.keys({"x"}, true);
        }

        EXPECT_EQ(probe.exit_code(), way.code);
        EXPECT_EQ(trimmed(read_file(probe.folder / "after")), before);
        EXPECT_EQ(probe.pane.format("#{alternate_on}"), "0");
        EXPECT_EQ(probe.pane.format("#{cursor_flag}"), "1");
        // A message written after the restore lands on the main screen.
        if (way.on_screen) {
            EXPECT_NE(probe.pane.screen().find(way.on_screen), std::string::npos) << probe.pane.screen();
        }
    }
}

std::string key_line(KeyCode code, char32_t ch = 0, std::uint8_t mods = ModNone)
{
    return "key " + std::to_string(static_cast<int>(code)) + " " + std::to_string(static_cast<std::uint32_t>(ch)) + " "
        + std::to_string(static_cast<int>(mods));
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
        std::stringstream in(read_file(probe.folder / "events"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    for (const Step& step : steps) {
        probe.pane.keys(step.tmux_keys, step.literal);
        expected.push_back(step.logged);
        // One at a time, so no key lands inside another's Esc time-out.
        EXPECT_TRUE(wait_until([&] { return logged_lines().size() >= expected.size(); })) << step.logged;
    }
    probe.pane.run({"resize-window", "-t", probe.pane.target(), "-x", "100", "-y", "30"});
    expected.push_back("resize 100x30");
    EXPECT_TRUE(wait_until([&] { return logged_lines().size() >= expected.size(); }));
    EXPECT_EQ(logged_lines(), expected);

    probe.pane.keys({"x"}, true);
    EXPECT_EQ(probe.exit_code(), 0);
    EXPECT_EQ(probe.pane.format("#{alternate_on}"), "0");
}

} // namespace
} // namespace velto::term
