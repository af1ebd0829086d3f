#include "program/desktop_shell.hpp"

#include <utility>

#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "program/app_tray.hpp"
#include "program/window_rules.hpp"

namespace velto::gui {
namespace {

constexpr const char* kPickerTitle = "Select a Velto plugin binary";

} // namespace

void open_link(Desktop& desktop, const LinkRule& rule, const std::string& url, std::function<void(Status)> done)
{
    if (!rule.allows(url)) return done(Error("not allowed to open " + url + ": it is no web, mail or phone address"));
    desktop.open_uri(url, std::move(done));
}

void DesktopShell::show_main_window()
{
    if (window_) window_->show();
}

void DesktopShell::toggle_main_window()
{
    if (window_) gui::toggle_main_window(*window_);
}

void DesktopShell::quit_app() { desktop_.quit(); }

void DesktopShell::open_link(const std::string& url, std::function<void(Status)> done)
{
    velto::gui::open_link(desktop_, links_, url, std::move(done));
}

void DesktopShell::open_file(const std::filesystem::path& file, const std::string& fragment,
                             std::function<void(Status)> done)
{
    if (!platform::path_exists(file))
        return done(Error("cannot open " + path_to_utf8(file) + ": the file does not exist"));
    desktop_.open_file(file, fragment, std::move(done));
}

Result<std::filesystem::path> DesktopShell::resource_dir() { return desktop_.resource_dir(); }

std::filesystem::path DesktopShell::downloads_dir() { return desktop_.downloads_dir(); }

void DesktopShell::pick_plugin_file(std::function<void(Result<std::optional<std::string>>)> done)
{
    desktop_.pick_file(kPickerTitle, std::move(done));
}

void DesktopShell::update_tray(const Snapshot& snapshot, const UserSettings& settings)
{
    update_app_tray(snapshot, settings);
}

void DesktopShell::set_tray_enabled(bool enabled)
{
    if (tray_switch_) tray_switch_(enabled);
}

void DesktopShell::run_later(std::chrono::milliseconds delay, std::function<void()> work)
{
    desktop_.post_to_main_after(delay, std::move(work));
}

} // namespace velto::gui
