#include "win32/app_window.hpp"

#include <optional>

#include "platform/windows/wide_text.hpp"
#include "win32/as_pointer.hpp"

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

// AdjustWindowRectExForDpi exists from Windows 10 (1607) on; before it the
// frame is the system's, at its one DPI.
void adjust_for_dpi(RECT& rect, DWORD style, UINT dpi)
{
    using AdjustFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = reinterpret_cast<AdjustFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust == nullptr || !adjust(&rect, style, FALSE, 0, dpi)) ::AdjustWindowRectEx(&rect, style, FALSE, 0);
}

MonitorArea area_of(HMONITOR monitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(monitor, &info);
    return MonitorArea{info.rcMonitor, info.rcWork};
}

MonitorArea primary_area() { return area_of(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }

MonitorArea area_at(const WindowPlacement& place)
{
    const RECT rect{place.x, place.y, place.x + place.width, place.y + place.height};
    return area_of(::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
}

// The saved place now: where it was when a monitor holds it.
WindowPlacement on_screen(const WindowPlacement& saved)
{
    const RECT rect{saved.x, saved.y, saved.x + saved.width, saved.y + saved.height};
    HMONITOR holding = ::MonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
    return restored_place(saved, holding != nullptr ? std::optional<MonitorArea>(area_of(holding)) : std::nullopt,
                          primary_area());
}

} // namespace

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
    placing_ = true;
    window_ = ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        placing_ = false;
        return;
    }

    // Sizes are logical; the window's monitor decides the pixels.
    WindowPlacement place;
    if (spec.saved) {
        place = on_screen(*spec.saved);
    } else {
        const SIZE outer = outer_size(spec.width, spec.height);
        place = centred_in(primary_area(), outer.cx, outer.cy);
    }
    WINDOWPLACEMENT where{};
    where.length = sizeof where;
    where.showCmd = SW_HIDE;
    where.rcNormalPosition = to_workspace(place, area_at(place));
    ::SetWindowPlacement(window_, &where);
    ::ShowWindow(window_, place.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    placing_ = false;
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

SIZE AppWindow::outer_size(int width, int height) const
{
    const UINT now = dpi();
    RECT outer{0, 0, scaled(width, now), scaled(height, now)};
    adjust_for_dpi(outer, WS_OVERLAPPEDWINDOW, now);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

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

bool AppWindow::visible() const { return window_ != nullptr && ::IsWindowVisible(window_) != FALSE; }

WindowPlacement AppWindow::placement() const
{
    if (window_ == nullptr) return closed_at_;
    WINDOWPLACEMENT where{};
    where.length = sizeof where;
    if (!::GetWindowPlacement(window_, &where)) return {};
    const bool maximized = where.showCmd == SW_SHOWMAXIMIZED ||
                           (where.showCmd == SW_SHOWMINIMIZED && (where.flags & WPF_RESTORETOMAXIMIZED) != 0);
    return from_workspace(where.rcNormalPosition, maximized,
                          area_of(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST)));
}

LRESULT AppWindow::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* limits = as_pointer<MINMAXINFO>(lparam);
        const SIZE outer = outer_size(min_width_, min_height_);
        limits->ptMinTrackSize.x = outer.cx;
        limits->ptMinTrackSize.y = outer.cy;
        return 0;
    }
    case WM_DPICHANGED: {
        if (placing_) return 0;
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
    case WM_MOVE:
        if (events_.moved) events_.moved();
        return 0;
    case WM_SHOWWINDOW:
        if (events_.shown_changed) events_.shown_changed(wparam != FALSE && !::IsIconic(window_));
        break;
    case WM_SETFOCUS:
        // The page is the window's only content and is driven by keys.
        if (events_.focused) events_.focused();
        return 0;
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
