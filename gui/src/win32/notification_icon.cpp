#include "win32/notification_icon.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/windows/wide_text.hpp"
#include "win32/as_pointer.hpp"

namespace velto::gui::win32 {

using platform::win::to_wide;

namespace {

constexpr const wchar_t* kClassName = L"VeltoNotificationIcon";
constexpr UINT kIconId = 1;
constexpr UINT kCallback = WM_APP + 3;
constexpr UINT_PTR kRetryTimer = 1;
// The tip goes with every add and modify: an icon of version 4 shows the
// system's tooltip only when the call that changed it last asked for it.
constexpr UINT kTip = NIF_TIP | NIF_SHOWTIP;

// An icon from premultiplied RGBA rows: icons take straight alpha.
HICON make_icon(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height; // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour =
        ::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (colour == nullptr || bits == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        const auto straight = [&](std::uint8_t value) {
            return alpha == 0 ? std::uint8_t{0}
                              : static_cast<std::uint8_t>(std::min(255u, (value * 255u + alpha / 2) / alpha));
        };
        out[i] = straight(rgba[i + 2]);
        out[i + 1] = straight(rgba[i + 1]);
        out[i + 2] = straight(rgba[i]);
        out[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    // An AND mask of zeros: the colour bitmap's alpha says what shows. A mask
    // made without bits has undefined ones, which some hosts draw.
    const std::vector<std::uint8_t> clear_mask(static_cast<std::size_t>((width + 15) / 16 * 2 * height), 0);
    HBITMAP mask = ::CreateBitmap(width, height, 1, 1, clear_mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return icon;
}

} // namespace

NotificationIcon::NotificationIcon(const std::string& tooltip, std::vector<NotificationMenuItem> menu,
                                   NotificationHandlers handlers, const std::vector<std::uint8_t>& picture, int width,
                                   int height, NotificationRetry retry)
    : tooltip_(to_wide(tooltip)), menu_(std::move(menu)), handlers_(std::move(handlers)), retry_(retry)
{
    if (!picture.empty()) icon_ = make_icon(picture, width, height);
    WNDCLASSW type{};
    type.lpfnWndProc = window_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kClassName;
    ::RegisterClassW(&type);
    // A top-level window, hidden: TaskbarCreated is broadcast to those only.
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"Velto", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                type.hInstance, this);
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // Run elevated, the window hears nothing from the taskbar, which runs
    // with less, unless it lets that message in.
    if (window_ != nullptr && taskbar_created_ != 0)
        ::ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
    add_or_retry();
}

NotificationIcon::~NotificationIcon()
{
    handlers_ = {};
    set_visible(false);
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (icon_ != nullptr) ::DestroyIcon(icon_);
}

NOTIFYICONDATAW NotificationIcon::data(UINT flags) const
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    data.uFlags = flags;
    data.uCallbackMessage = kCallback;
    data.hIcon = icon_ != nullptr ? icon_ : ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
    const std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
    std::wmemcpy(data.szTip, tooltip_.data(), length);
    data.szTip[length] = L'\0';
    return data;
}

void NotificationIcon::set_shown(bool shown)
{
    // The first outcome is told either way: an icon that never got in is
    // news to those who wait for it. An icon going with the session is no
    // loss to make up for: nothing is to come on screen now.
    if (session_ended_) {
        shown_ = shown;
        return;
    }
    if (told_ && shown_ == shown) return;
    told_ = true;
    shown_ = shown;
    if (handlers_.shown_changed) handlers_.shown_changed(shown);
}

bool NotificationIcon::add()
{
    if (window_ == nullptr || !wanted_) return false;
    // Hidden until it speaks version 4 (the keyboard reaches the icon, and
    // its menu comes as WM_CONTEXTMENU whichever way the user asked for
    // it): a click before would come in the old form.
    NOTIFYICONDATAW icon = data(NIF_MESSAGE | NIF_ICON | NIF_STATE | kTip);
    icon.dwState = NIS_HIDDEN;
    icon.dwStateMask = NIS_HIDDEN;
    // An icon the taskbar still holds (TaskbarCreated sent while it kept
    // its icons) cannot be added again: brought up to date, it is there.
    bool there = ::Shell_NotifyIconW(NIM_ADD, &icon) != FALSE || ::Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
    if (there) {
        icon.uVersion = NOTIFYICON_VERSION_4;
        ::Shell_NotifyIconW(NIM_SETVERSION, &icon);
        NOTIFYICONDATAW shown = data(NIF_STATE | kTip);
        shown.dwState = 0;
        shown.dwStateMask = NIS_HIDDEN;
        there = ::Shell_NotifyIconW(NIM_MODIFY, &shown) != FALSE;
    }
    set_shown(there);
    return shown_;
}

void NotificationIcon::add_or_retry()
{
    if (add() || window_ == nullptr || !wanted_ || session_ended_) {
        stop_retrying();
        return;
    }
    tries_left_ = retry_.tries;
    if (tries_left_ > 0) ::SetTimer(window_, kRetryTimer, retry_.every_ms, nullptr);
}

void NotificationIcon::stop_retrying()
{
    tries_left_ = 0;
    if (window_ != nullptr) ::KillTimer(window_, kRetryTimer);
}

void NotificationIcon::take_out()
{
    if (!shown_) return;
    NOTIFYICONDATAW icon = data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &icon);
    set_shown(false);
}

void NotificationIcon::set_visible(bool visible)
{
    wanted_ = visible;
    if (visible && !shown_) {
        add_or_retry();
    } else if (!visible) {
        stop_retrying();
        take_out();
    }
}

bool NotificationIcon::set_picture(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    HICON icon = make_icon(rgba, width, height);
    if (icon == nullptr) return false;
    if (icon_ != nullptr) ::DestroyIcon(icon_);
    icon_ = icon;
    if (!shown_) return true;
    NOTIFYICONDATAW data_with_icon = data(NIF_ICON | kTip);
    return modified(data_with_icon);
}

bool NotificationIcon::set_tooltip(const std::string& text)
{
    tooltip_ = to_wide(text);
    if (!shown_) return true;
    NOTIFYICONDATAW data_with_tip = data(kTip);
    return modified(data_with_tip);
}

bool NotificationIcon::modified(NOTIFYICONDATAW& change)
{
    if (::Shell_NotifyIconW(NIM_MODIFY, &change) != FALSE) return true;
    // The taskbar went away (its process ended) and our icon with it; a new
    // one announces itself with TaskbarCreated, when ours goes back in. A
    // change refused while the taskbar is there (a busy shell) leaves the
    // icon where it is.
    if (::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr) set_shown(false);
    return false;
}

void NotificationIcon::show_menu(POINT at)
{
    HMENU menu = ::CreatePopupMenu();
    for (const auto& item : menu_) {
        if (item.id == 0)
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            ::AppendMenuW(menu, MF_STRING, item.id, to_wide(item.label).c_str());
    }
    // The menu closes when the user clicks elsewhere only while its owner is
    // the foreground window; the message after it lets it close at once.
    ::SetForegroundWindow(window_);
    const UINT chosen = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    if (chosen != 0 && handlers_.menu_item) handlers_.menu_item(chosen);
}

LRESULT NotificationIcon::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kCallback) {
        // The icon's own messages (version 4): the event in the low word,
        // where it happened (the icon's place for the keyboard) in wparam.
        switch (LOWORD(lparam)) {
        case WM_LBUTTONUP:
        case NIN_KEYSELECT:
            if (handlers_.activated) handlers_.activated();
            break;
        case WM_CONTEXTMENU:
            show_menu(POINT{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))});
            break;
        default: break;
        }
        return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // A new taskbar holds no icon of ours: ours goes back in.
        add_or_retry();
        return 0;
    }
    if (message == WM_TIMER && wparam == kRetryTimer) {
        if (!wanted_ || add() || --tries_left_ <= 0) stop_retrying();
        return 0;
    }
    // The session ends: the process may be ended without another message.
    if (message == WM_ENDSESSION && wparam != FALSE) {
        session_ended_ = true;
        stop_retrying();
        take_out();
        return 0;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK NotificationIcon::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = as_pointer<const CREATESTRUCTW>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* icon = as_pointer<NotificationIcon>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (icon == nullptr || icon->window_ != window) return ::DefWindowProcW(window, message, wparam, lparam);
    return icon->handle(message, wparam, lparam);
}

} // namespace velto::gui::win32
