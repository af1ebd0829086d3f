#pragma once
// The program's icon in the notification area: a picture, a tooltip, a
// left click (button up) and a menu on a right click or from the keyboard. It is put back when
// the taskbar starts again (TaskbarCreated), offered again a while when the
// taskbar refused it, and taken away when it goes or when the session ends.
// Window's thread only.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velto::gui::win32 {

struct NotificationMenuItem {
    UINT id = 0; // 0: a separator
    std::string label;
};

struct NotificationHandlers {
    std::function<void()> activated;        // a left click, let go on the icon, or the keyboard's choice
    std::function<void(UINT id)> menu_item; // an item of the menu was chosen
    // The notification area took the icon (true) or no longer shows it.
    std::function<void(bool shown)> shown_changed;
};

// How often, and how many times, an icon the notification area refused is
// offered again: a taskbar still busy at logon refuses it for a while, and
// the next TaskbarCreated may never come.
struct NotificationRetry {
    UINT every_ms = 2000;
    int tries = 60;
};

class NotificationIcon {
public:
    // Goes into the notification area at once, with `picture` (see
    // set_picture) or, when that is empty, the program's icon.
    NotificationIcon(const std::string& tooltip, std::vector<NotificationMenuItem> menu, NotificationHandlers handlers,
                     const std::vector<std::uint8_t>& picture = {}, int width = 0, int height = 0,
                     NotificationRetry retry = {});
    ~NotificationIcon();
    NotificationIcon(const NotificationIcon&) = delete;
    NotificationIcon& operator=(const NotificationIcon&) = delete;

    // Whether the notification area holds the icon now.
    bool shown() const { return shown_; }
    // Puts the icon in (true) or takes it out (false).
    void set_visible(bool visible);
    // Rows from the top, red, green, blue and alpha, colours premultiplied
    // by alpha. False when the system could not make the icon.
    bool set_picture(const std::vector<std::uint8_t>& rgba, int width, int height);
    // Up to 127 characters are shown.
    bool set_tooltip(const std::string& text);

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    NOTIFYICONDATAW data(UINT flags) const;
    bool add();
    // Adds the icon, and when the taskbar refuses it, offers it again later.
    void add_or_retry();
    void stop_retrying();
    void take_out();
    void set_shown(bool shown);
    bool modified(NOTIFYICONDATAW& change);
    void show_menu(POINT at);

    std::wstring tooltip_;
    std::vector<NotificationMenuItem> menu_;
    NotificationHandlers handlers_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    NotificationRetry retry_;
    int tries_left_ = 0;
    bool wanted_ = true;
    bool session_ended_ = false;
    bool shown_ = false;
    bool told_ = false; // whether shown_changed has been called yet
};

} // namespace velto::gui::win32
