#include "win32/app_window.hpp"

#include <algorithm>
#include <vector>

#include "platform/windows/wide_text.hpp"
#include "win32/as_pointer.hpp"
#include "window/window_state.hpp"

namespace velto::gui::win32 {
namespace {

constexpr const wchar_t* kClassName = L"VeltoMainWindow";
constexpr UINT kDefaultDpi = 96;

// GetDpiForWindow exists from Windows 10 on; before it every window is at
// the system's 96.
UINT window_dpi(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto get = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = get != nullptr && window != nullptr ? get(window) : 0;
    return dpi != 0 ? dpi : kDefaultDpi;
}

int scaled(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), static_cast<int>(kDefaultDpi)); }

// The monitors' work areas, the primary one first.
BOOL CALLBACK add_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(monitor, &info) == FALSE) return TRUE;
    auto& areas = *as_pointer<std::vector<ScreenArea>>(data);
    const RECT& work = info.rcWork;
    const ScreenArea area{work.left, work.top, work.right - work.left, work.bottom - work.top};
    if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0)
        areas.insert(areas.begin(), area);
    else
        areas.push_back(area);
    return TRUE;
}

std::vector<ScreenArea> work_areas()
{
    std::vector<ScreenArea> areas;
    ::EnumDisplayMonitors(nullptr, nullptr, add_work_area, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

RECT primary_work_area()
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

WindowPlacement centred(long width, long height)
{
    const RECT area = primary_work_area();
    const long area_width = area.right - area.left;
    const long area_height = area.bottom - area.top;
    width = std::min(width, area_width);
    height = std::min(height, area_height);
    return WindowPlacement{area.left + (area_width - width) / 2, area.top + (area_height - height) / 2, width, height,
                           false};
}

} // namespace

WindowPlacement AppWindow::on_screen(const WindowPlacement& saved)
{
    WindowState state;
    state.x = saved.x;
    state.y = saved.y;
    state.width = saved.width;
    state.height = saved.height;
    // The minimum size is the window's own (WM_GETMINMAXINFO).
    const WindowState placed = restored_state(state, 0, 0, work_areas());
    return WindowPlacement{static_cast<long>(placed.x), static_cast<long>(placed.y), static_cast<long>(placed.width),
                           static_cast<long>(placed.height), saved.maximized};
}

AppWindow::AppWindow(const AppWindowSpec& spec, AppWindowEvents events)
    : events_(std::move(events)), min_width_(spec.min_width), min_height_(spec.min_height)
{
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = window_procedure;
    type.hInstance = instance;
    type.lpszClassName = kClassName;
    type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The program's icon group, in the sizes the title bar and the task bar take.
    type.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    type.hIconSm =
        static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                        ::GetSystemMetrics(SM_CYSMICON), 0));
    type.hbrBackground = reinterpret_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::RegisterClassExW(&type);

    const std::wstring title = platform::win::to_wide(spec.title);
    window_ = ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return;

    // Sizes are logical; the window's monitor decides the pixels.
    WindowPlacement place;
    if (spec.saved) {
        place = on_screen(*spec.saved);
    } else {
        const UINT window_dpi_now = dpi();
        RECT outer{0, 0, scaled(spec.width, window_dpi_now), scaled(spec.height, window_dpi_now)};
        ::AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
        place = centred(outer.right - outer.left, outer.bottom - outer.top);
    }
    WINDOWPLACEMENT where{};
    where.length = sizeof where;
    where.showCmd = SW_HIDE;
    where.rcNormalPosition = RECT{place.x, place.y, place.x + place.width, place.y + place.height};
    ::SetWindowPlacement(window_, &where);
    ::ShowWindow(window_, place.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    ::UpdateWindow(window_);
}

AppWindow::~AppWindow()
{
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

UINT AppWindow::dpi() const { return window_dpi(window_); }

void AppWindow::show()
{
    if (window_ == nullptr) return;
    if (::IsIconic(window_))
        ::ShowWindow(window_, SW_RESTORE);
    else
        ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
}

void AppWindow::hide()
{
    if (window_ != nullptr) ::ShowWindow(window_, SW_HIDE);
}

void AppWindow::toggle()
{
    if (visible() && !::IsIconic(window_))
        hide();
    else
        show();
}

bool AppWindow::visible() const { return window_ != nullptr && ::IsWindowVisible(window_) != FALSE; }

WindowPlacement AppWindow::placement() const
{
    if (window_ == nullptr) return closed_at_;
    WINDOWPLACEMENT where{};
    where.length = sizeof where;
    if (!::GetWindowPlacement(window_, &where)) return {};
    const RECT& normal = where.rcNormalPosition;
    return WindowPlacement{normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top,
                           where.showCmd == SW_SHOWMAXIMIZED ||
                               (where.showCmd == SW_SHOWMINIMIZED && (where.flags & WPF_RESTORETOMAXIMIZED) != 0)};
}

LRESULT AppWindow::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* limits = as_pointer<MINMAXINFO>(lparam);
        RECT outer{0, 0, scaled(min_width_, dpi()), scaled(min_height_, dpi())};
        ::AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
        limits->ptMinTrackSize.x = outer.right - outer.left;
        limits->ptMinTrackSize.y = outer.bottom - outer.top;
        return 0;
    }
    case WM_DPICHANGED: {
        const auto* suggested = as_pointer<const RECT>(lparam);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        if (events_.shown_changed && wparam == SIZE_MINIMIZED) events_.shown_changed(false);
        if (events_.shown_changed && (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) && visible())
            events_.shown_changed(true);
        RECT client{};
        ::GetClientRect(window_, &client);
        if (events_.resized) events_.resized(client);
        return 0;
    }
    case WM_SHOWWINDOW:
        if (events_.shown_changed) events_.shown_changed(wparam != FALSE && !::IsIconic(window_));
        break;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && events_.activated) events_.activated();
        break;
    case WM_ENDSESSION:
        if (wparam != FALSE && events_.session_ending) events_.session_ending();
        return 0;
    case WM_CLOSE:
        if (events_.close_requested && events_.close_requested()) return 0;
        ::DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        closed_at_ = placement();
        window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default: break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK AppWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = as_pointer<const CREATESTRUCTW>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<AppWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = as_pointer<AppWindow>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

} // namespace velto::gui::win32
