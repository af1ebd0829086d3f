#pragma once
// What the desktop program's end-to-end tests drive it with: an X server of
// their own, the program under a temporary home, X tools, and a channel
// back from the page (a test script saves JSON files as downloads).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "support/wait_until.hpp"

namespace velto::test {

// A process started with extra environment, its output in a log file, in a
// process group of its own that is killed with it.
class Spawned {
public:
    Spawned(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::filesystem::path& log, const std::filesystem::path& cwd = {});
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (128 + signal when killed), or nothing after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    bool running();
    void kill_group();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// An Xvfb server on a free display, for the whole test program.
class XServer {
public:
    XServer();
    ~XServer();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Whether the X server on `display` repeats held keys; nothing when it
// cannot be reached.
std::optional<bool> keys_repeat(const std::string& display);

struct ToolRun {
    int exit_code = -1;
    std::string out;
};

// An X tool (xdotool, xprop, xwininfo, import) on `display`.
ToolRun x_tool(const std::string& display, const std::string& tool, const std::vector<std::string>& args,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Asks the window to close, as a window manager's close button does.
bool send_close_request(const std::string& display, unsigned long window);

// Parses a JSON file; null when it is missing or broken.
Value read_json_file(const std::filesystem::path& file);

} // namespace velto::test
