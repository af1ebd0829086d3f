#include "desktop_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/json_read.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>

extern char** environ;

namespace velto::test {
namespace {

std::optional<int> decode(int raw)
{
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return std::nullopt;
}

// In a child after fork: killed when the test program ends, however it ends
// (a crash, a time-out's SIGKILL), so nothing it started outlives it.
void die_with_parent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1); // the parent is already gone
}

} // namespace

Spawned::Spawned(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& log, const std::filesystem::path& cwd)
{
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ != 0) return;
    die_with_parent(parent);
    setpgid(0, 0);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

Spawned::~Spawned() { kill_group(); }

void Spawned::kill_group()
{
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGKILL);
    int raw = 0;
    if (waitpid(pid_, &raw, 0) == pid_) status_ = decode(raw);
}

bool Spawned::running()
{
    if (status_) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = decode(raw);
        ::kill(-pid_, SIGKILL); // what it left behind in its group
        return false;
    }
    return true;
}

std::optional<int> Spawned::wait_exit(std::chrono::milliseconds limit)
{
    wait_until([&] { return !running(); }, limit);
    return status_;
}

XServer::XServer()
{
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        die_with_parent(parent);
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: by default the server resets each time its last client
        // leaves, which happens between tests and after every X tool run
        // while no program is up. A reset drops every client still in its
        // connection setup (a window manager or program starting just then
        // cannot open the display, the more often the slower the machine)
        // and forgets the server's settings.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    // No key repeats: on a busy machine a typed key's release can come later
    // than the repeat delay, and the key would arrive twice or more.
    if (Display* dpy = XOpenDisplay(display_.c_str())) {
        XAutoRepeatOff(dpy);
        XCloseDisplay(dpy);
    }
}

XServer::~XServer()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::optional<bool> keys_repeat(const std::string& display)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return std::nullopt;
    XKeyboardState state{};
    XGetKeyboardControl(dpy, &state);
    XCloseDisplay(dpy);
    return state.global_auto_repeat == AutoRepeatModeOn;
}

ToolRun x_tool(const std::string& display, const std::string& tool, const std::vector<std::string>& args,
               std::chrono::milliseconds timeout)
{
    ProgramOptions options;
    options.env["DISPLAY"] = display;
    options.timeout = timeout;
    const ProgramRun run = run_program("/usr/bin/" + tool, args, options);
    return {run.exit_code, run.out};
}

bool send_close_request(const std::string& display, unsigned long window)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const int sent = XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
    XCloseDisplay(dpy);
    return sent != 0;
}

Value read_json_file(const std::filesystem::path& file)
{
    auto parsed = parse_json(read_text(file));
    return parsed ? std::move(parsed).value() : Value();
}

} // namespace velto::test
