#include "win32/win32_desktop.hpp"

#include <utility>

#include "core/log.hpp"
#include "win32/program_folder.hpp"
#include "win32/system_shell.hpp"
#include "win32/win32_tray.hpp"

namespace velto::gui::win32 {
namespace {

const log::Logger kDesktopLog("velto_gui");

} // namespace

Win32Desktop::Win32Desktop(const WebViewLoader& loader, MainQueue& queue, Win32MainWindow::BackendEvents window_events)
    : loader_(loader), queue_(queue), window_events_(std::move(window_events))
{}

Win32Desktop::~Win32Desktop() = default;

void Win32Desktop::post_to_main(std::function<void()> work) { queue_.post(std::move(work)); }

void Win32Desktop::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    queue_.post_after(delay, std::move(work));
}

MainWindow& Win32Desktop::create_main_window(MainWindowSpec spec)
{
    window_ = std::make_unique<Win32MainWindow>(loader_, *this, std::move(spec), window_events_);
    return *window_;
}

Result<std::unique_ptr<TrayIcon>> Win32Desktop::install_tray(TrayHandlers handlers)
{
    // Kept also when the notification area did not take it (no taskbar
    // yet): it goes in when the taskbar starts.
    auto icon = std::make_unique<Win32TrayIcon>(queue_, std::move(handlers));
    if (!icon->shown()) kDesktopLog.warn("The notification area did not take the tray icon (yet)");
    return std::unique_ptr<TrayIcon>(std::move(icon));
}

void Win32Desktop::quit()
{
    // From the next turn of the loop, so a command's answer leaves first.
    queue_.post([] { ::PostQuitMessage(0); });
}

Status Win32Desktop::open_uri(const std::string& uri) { return win32::open_uri(uri); }

Status Win32Desktop::open_file(const std::filesystem::path& file, const std::string& fragment)
{
    return win32::open_file(file, fragment);
}

Result<std::filesystem::path> Win32Desktop::resource_dir() { return program_folder(); }

std::filesystem::path Win32Desktop::downloads_dir() { return downloads_folder(); }

void Win32Desktop::pick_file(std::string title, std::function<void(std::optional<std::string>)> done)
{
    // The dialog runs a message loop of its own until it closes: started
    // from the queue, so that the command that asked returns first; what is
    // posted after it runs from the dialog's loop meanwhile, in order.
    queue_.post([title = std::move(title), done = std::move(done)] {
        auto picked = pick_one_file(title);
        if (!picked) {
            kDesktopLog.error("The open dialog failed: {}", picked.error().full());
            done(std::nullopt);
            return;
        }
        done(std::move(*picked));
    });
}

} // namespace velto::gui::win32
