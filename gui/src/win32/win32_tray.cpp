#include "win32/win32_tray.hpp"

#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "tray/tray_chart.hpp"
#include "win32/notification_icon.hpp"

namespace velto::gui::win32 {
namespace {

// The menu's items are numbered from 1 in kTrayMenu's order; 0 is a separator.
std::vector<NotificationMenuItem> menu_items()
{
    std::vector<NotificationMenuItem> items;
    UINT number = 0;
    for (const TrayMenuEntry& entry : kTrayMenu) {
        ++number;
        items.push_back({entry.id.empty() ? 0 : number, std::string(entry.label)});
    }
    return items;
}

std::string_view menu_id(UINT number)
{
    if (number == 0 || number > kTrayMenu.size()) return {};
    return kTrayMenu[number - 1].id;
}

} // namespace

Win32TrayIcon::Win32TrayIcon(MainQueue& queue, TrayHandlers handlers)
    : main_{std::this_thread::get_id(), [&queue](std::function<void()> work) { queue.post(std::move(work)); }}
{
    NotificationHandlers events;
    events.activated = [activated = handlers.icon_activated] {
        if (activated) activated();
    };
    events.menu_item = [chosen = handlers.menu_item](UINT number) {
        const std::string_view id = menu_id(number);
        if (chosen && !id.empty()) chosen(id);
    };
    events.shown_changed = [this, changed = handlers.shown_changed](bool shown) {
        shown_ = shown;
        if (changed) changed(shown);
    };
    // The chart of no samples from the start: a host that draws each new
    // picture over the last (wine's) would keep the program's icon below it.
    const TrayPicture empty = render_cpu_chart({});
    icon_ = std::make_unique<NotificationIcon>(std::string(kTrayInstallTooltip), menu_items(), std::move(events),
                                               empty.rgba, empty.width, empty.height);
}

Win32TrayIcon::~Win32TrayIcon() { remove(); }

bool Win32TrayIcon::shown() const { return shown_; }

bool Win32TrayIcon::host_present() const { return shown_; }

void Win32TrayIcon::set_visible(bool visible)
{
    if (icon_) icon_->set_visible(visible);
}

void Win32TrayIcon::remove()
{
    // The icon's window goes with it, on this (the window's) thread.
    icon_.reset();
    shown_ = false;
}

Status Win32TrayIcon::on_main(std::function<Status(NotificationIcon&)> work)
{
    return call_on_main(
        main_,
        [this, work = std::move(work)]() -> Status {
            if (!icon_) return Error("tray icon removed");
            return work(*icon_);
        },
        Error("tray icon removed"));
}

Status Win32TrayIcon::set_picture(const TrayPicture& picture)
{
    return on_main([&picture](NotificationIcon& icon) -> Status {
        if (!icon.set_picture(picture.rgba, picture.width, picture.height))
            return Error("the notification area did not take the picture");
        return {};
    });
}

Status Win32TrayIcon::set_tooltip(const std::string& text)
{
    return on_main([&text](NotificationIcon& icon) -> Status {
        if (!icon.set_tooltip(text)) return Error("the notification area did not take the tooltip");
        return {};
    });
}

Status Win32TrayIcon::set_title(const std::string& /*text*/)
{
    return on_main([](NotificationIcon&) -> Status { return {}; });
}

} // namespace velto::gui::win32
