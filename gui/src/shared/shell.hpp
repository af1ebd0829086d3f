#pragma once
// What the commands need of the desktop around them: the window, the tray,
// the system's opener and the file picker. The program implements it over its
// desktop backend (program/desktop_shell); tests give a recording stand-in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "core/error.hpp"
#include "data/snapshot.hpp"

namespace velto::gui {

class Shell {
public:
    virtual ~Shell() = default;

    // Window operations never fail visibly; a missing window is ignored.
    virtual void show_main_window() = 0;
    virtual void toggle_main_window() = 0;
    // Leaves the event loop; the exit runs through the usual exit hook.
    virtual void quit_app() = 0;

    // Hands a link to the system's handler, only when it matches the
    // manifest's link rule; otherwise an error and nothing is opened. `done`
    // runs once on the main thread, maybe later, with the outcome.
    virtual void open_link(const std::string& url, std::function<void(Status)> done) = 0;
    // Hands a file to the system's handler, at the anchor `fragment` when
    // that is not empty; `done` as for open_link, the error naming the file.
    virtual void open_file(const std::filesystem::path& file, const std::string& fragment,
                           std::function<void(Status)> done) = 0;
    // Where the files installed with the program (the manual) are.
    virtual Result<std::filesystem::path> resource_dir() = 0;
    // Where the page's downloads (the snapshot text) are saved.
    virtual std::filesystem::path downloads_dir() = 0;

    // Opens the single-file picker; `done` runs once on the main thread with
    // the chosen path, nothing on cancel, or the error why none opened.
    virtual void pick_plugin_file(std::function<void(Result<std::optional<std::string>>)> done) = 0;

    // Folds a snapshot into the tray icon (nothing when none was installed).
    virtual void update_tray(const Snapshot& snapshot, const UserSettings& settings) = 0;
    // The user turned the tray icon on (it appears at once) or off (it goes
    // at once, and a hidden window comes back, as nothing else could).
    virtual void set_tray_enabled(bool enabled) = 0;

    // Runs `work` once on the main thread when `delay` has passed (asked on
    // the main thread); dropped unrun when the event loop ends first.
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// Runs work somewhere else than the caller's thread.
class Executor {
public:
    virtual ~Executor() = default;
    // An error, and the work dropped, when it cannot be started (no thread
    // can be made, or the thread that runs it has ended).
    virtual Status post(std::function<void()> work) = 0;
};

} // namespace velto::gui
