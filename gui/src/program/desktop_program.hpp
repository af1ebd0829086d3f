#pragma once
// The desktop program from its single-instance check to its end, the same on
// every system. The backend runs it:
//   1. logging, the application context (built on a thread with an 8 MiB
//      stack), the single instance: a second launch hands over and ends with 0;
//   2. DesktopProgram::start, then open_window when the event loop is ready;
//   3. on_later_launch for each launch handed over;
//   4. finish once the event loop has ended, then the process ends.
// A failure to start is the backend's to tell (standard error, or a message
// box where a program has no console) and ends the process with 101.

#include <memory>
#include <string>
#include <vector>

#include "shared/app_context.hpp"
#include "core/error.hpp"
#include "program/desktop.hpp"

namespace velto::gui {

inline constexpr int kFailedStartStatus = 101;

class DesktopProgram {
public:
    // Configuration, settings, telemetry and session_start, the sampler,
    // AppState, the commands and the bridge. Error: the sampler's thread
    // could not be started.
    static Result<std::unique_ptr<DesktopProgram>> start(AppContext context, Desktop& desktop);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // The first launch, once the event loop runs: the window `main` (with
    // its saved state), then the setup hook (tray, start in the tray, the
    // snapshot forwarder).
    void open_window();

    // A later launch handed its command line and working folder over: the
    // window comes forward.
    void on_later_launch(const std::vector<std::string>& args, const std::string& cwd);

    // After the event loop: session_end and the telemetry stop are queued,
    // the window state saved, the tray icon taken away, the sampler asked to
    // stop and waited for while it ends the plugins.
    void finish();

    const AppContext& context() const;

private:
    struct Parts;
    explicit DesktopProgram(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

} // namespace velto::gui
