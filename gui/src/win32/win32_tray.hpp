#pragma once
// The tray icon on Windows: the notification-area icon showing the live CPU
// chart, its tooltip and its menu. A left click (button up) activates it;
// the menu opens on a right click. The icon is put back when the taskbar
// starts again and taken away on every way out (quit, the end of the
// session, the program's end).
//
// The notification area has no label beside an icon: the title is kept but
// not shown.

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "shared/main_thread_call.hpp"
#include "tray/tray_icon.hpp"
#include "win32/main_queue.hpp"

namespace velto::gui::win32 {

class NotificationIcon;

class Win32TrayIcon final : public TrayIcon {
public:
    // On the window's thread: the icon with the chart of no samples,
    // kTrayInstallTooltip and kTrayMenu.
    Win32TrayIcon(MainQueue& queue, TrayHandlers handlers);
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    bool shown() const override;
    // The notification area is part of the shell: it is there while the
    // icon is.
    bool host_present() const override;
    void set_visible(bool visible) override;
    void remove() override;

    // From any thread: carried out on the window's thread, waited for; once
    // the window's thread stops running queued work they fail at once.
    Status set_picture(const TrayPicture& picture) override;
    Status set_tooltip(const std::string& text) override;
    Status set_title(const std::string& text) override;

private:
    Status on_main(std::function<Status(NotificationIcon&)> work);

    MainThread main_;
    std::unique_ptr<NotificationIcon> icon_;
    std::atomic<bool> shown_{false};
};

} // namespace velto::gui::win32
