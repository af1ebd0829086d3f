#pragma once
// The commands' view of the desktop (Shell), over the backend: the window
// `main`, the tray, the link rule in front of the system's opener, the file
// picker. Main thread, but update_tray (any thread).

#include <chrono>
#include <functional>

#include "shared/shell.hpp"
#include "program/desktop.hpp"
#include "window/link_rule.hpp"

namespace velto::gui {

class DesktopShell final : public Shell {
public:
    DesktopShell(Desktop& desktop, const LinkRule& links) : desktop_(desktop), links_(links) {}

    // The window the window commands act on; none before it is made.
    void set_window(MainWindow* window) { window_ = window; }

    void show_main_window() override;
    void toggle_main_window() override;
    void quit_app() override;
    void open_link(const std::string& url, std::function<void(Status)> done) override;
    void open_file(const std::filesystem::path& file, const std::string& fragment,
                   std::function<void(Status)> done) override;
    Result<std::filesystem::path> resource_dir() override;
    std::filesystem::path downloads_dir() override;
    void pick_plugin_file(std::function<void(Result<std::optional<std::string>>)> done) override;
    void update_tray(const Snapshot& snapshot, const UserSettings& settings) override;
    void set_tray_enabled(bool enabled) override;
    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Where the tray switch is carried out (the program's hooks, which own
    // the icon's handlers); nothing happens before it is set.
    void set_tray_switch(std::function<void(bool enabled)> apply) { tray_switch_ = std::move(apply); }

private:
    Desktop& desktop_;
    const LinkRule& links_;
    MainWindow* window_ = nullptr;
    std::function<void(bool enabled)> tray_switch_;
};

// Refused (nothing opened) unless the rule allows the address.
void open_link(Desktop& desktop, const LinkRule& rule, const std::string& url, std::function<void(Status)> done);

} // namespace velto::gui
