#include "win32/single_instance.hpp"

#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "core/path_text.hpp"
#include "platform/windows/wide_text.hpp"
#include "core/json_write.hpp"
#include "core/json_read.hpp"
#include "core/value.hpp"
#include "win32/as_pointer.hpp"
#include "win32/system_message.hpp"

namespace velto::gui::win32 {

using platform::win::to_wide;

namespace {

// Marks the launch record among other WM_COPYDATA messages.
constexpr ULONG_PTR kLaunchRecord = 0x56454C54; // "VELT"
// How long a later launch waits for the first copy to take its record.
constexpr UINT kHandOverMilliseconds = 10000;

// {"args":[...],"cwd":"..."}
std::string launch_json(const LaterLaunch& launch)
{
    std::string text = "{\"args\":[";
    for (std::size_t i = 0; i < launch.args.size(); ++i) text += (i ? "," : "") + json_quote(launch.args[i]);
    return text + "],\"cwd\":" + json_quote(launch.cwd) + "}";
}

std::optional<LaterLaunch> parse_launch(std::string_view text)
{
    auto value = parse_json(text);
    if (!value || value->kind() != Value::Kind::Object) return std::nullopt;
    LaterLaunch launch;
    const Value* args = value->find("args");
    const Value* cwd = value->find("cwd");
    if (args == nullptr || cwd == nullptr || args->kind() != Value::Kind::Array || cwd->kind() != Value::Kind::String)
        return std::nullopt;
    for (const Value& arg : args->as_array()) {
        if (arg.kind() != Value::Kind::String) return std::nullopt;
        launch.args.push_back(arg.as_string());
    }
    launch.cwd = cwd->as_string();
    return launch;
}

} // namespace

LaterLaunch this_launch()
{
    LaterLaunch launch;
    int count = 0;
    if (LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count); args != nullptr) {
        for (int i = 1; i < count; ++i) launch.args.push_back(platform::win::lossy_utf8(args[i]));
        ::LocalFree(args);
    }
    std::error_code ignored;
    launch.cwd = path_to_utf8(std::filesystem::current_path(ignored));
    return launch;
}

Result<std::optional<SingleInstance>> SingleInstance::claim(const std::string& identifier, const LaterLaunch& launch,
                                                            Handler handler)
{
    // Local\: one copy per session, as each user has a desktop of their own.
    const std::wstring mutex_name = to_wide("Local\\" + identifier);
    const std::wstring class_name = to_wide(identifier + ".single-instance");
    platform::win::Handle mutex(::CreateMutexW(nullptr, TRUE, mutex_name.c_str()));
    if (mutex && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return std::optional<SingleInstance>(SingleInstance(std::move(mutex), class_name, std::move(handler)));
    // A copy run elevated keeps its lock from this one but for waiting on it.
    if (!mutex) mutex.reset(::OpenMutexW(SYNCHRONIZE, FALSE, mutex_name.c_str()));

    // A later launch: the first copy's window takes the record. It may still
    // be starting, with the lock taken and no window yet, or be ending, its
    // window gone and its lock about to be free: it is looked for a few times
    // while the lock is watched.
    const std::string record = launch_json(launch);
    std::string why = "its window was not found";
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (HWND first = ::FindWindowW(class_name.c_str(), nullptr); first != nullptr) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(first, &pid);
            // The first copy brings its window forward: it may take the foreground.
            ::AllowSetForegroundWindow(pid);
            COPYDATASTRUCT data{kLaunchRecord, static_cast<DWORD>(record.size()), const_cast<char*>(record.data())};
            DWORD_PTR answer = 0;
            ::SetLastError(ERROR_SUCCESS);
            if (::SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                      SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandOverMilliseconds, &answer) != 0) {
                if (answer == TRUE) return std::optional<SingleInstance>();
                why = "it refused the launch";
                break;
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_TIMEOUT || error == ERROR_SUCCESS) {
                why = "it did not answer";
                break;
            }
            why = last_error_text(error);
        }
        if (!mutex) {
            ::Sleep(100);
            continue;
        }
        const DWORD waited = ::WaitForSingleObject(mutex.get(), 100);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
            return std::optional<SingleInstance>(SingleInstance(std::move(mutex), class_name, std::move(handler)));
    }
    return Error("Velto is already running, but it did not take this launch: " + why);
}

SingleInstance::SingleInstance(platform::win::Handle mutex, std::wstring class_name, Handler handler)
    : mutex_(std::move(mutex)), class_name_(std::move(class_name)),
      handler_(std::make_unique<Handler>(std::move(handler)))
{
    WNDCLASSW type{};
    type.lpfnWndProc = window_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = class_name_.c_str();
    ::RegisterClassW(&type);
    // A message-only window cannot be found by FindWindowW; an invisible
    // top-level one can.
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, class_name_.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                type.hInstance, handler_.get());
    // Run elevated, a launch by the user (with less) reaches the window only
    // when it lets the record in.
    if (window_ != nullptr) ::ChangeWindowMessageFilterEx(window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : mutex_(std::move(other.mutex_)), class_name_(std::move(other.class_name_)),
      window_(std::exchange(other.window_, nullptr)), handler_(std::move(other.handler_))
{}

SingleInstance::~SingleInstance()
{
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (mutex_) ::ReleaseMutex(mutex_.get());
}

LRESULT CALLBACK SingleInstance::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = as_pointer<const CREATESTRUCTW>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == WM_COPYDATA) {
        const auto* data = as_pointer<const COPYDATASTRUCT>(lparam);
        auto* handler = as_pointer<Handler>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (data == nullptr || data->dwData != kLaunchRecord || handler == nullptr) return FALSE;
        auto launch = parse_launch(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
        if (!launch) return FALSE;
        // The sender waits for this answer: the launch is handled after it.
        ::PostMessageW(window, WM_APP + 2, 0, reinterpret_cast<LPARAM>(new LaterLaunch(std::move(*launch))));
        return TRUE;
    }
    if (message == WM_APP + 2) {
        std::unique_ptr<LaterLaunch> launch(as_pointer<LaterLaunch>(lparam));
        auto* handler = as_pointer<Handler>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (handler != nullptr && *handler) (*handler)(std::move(*launch));
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace velto::gui::win32
