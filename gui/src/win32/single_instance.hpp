#pragma once
// One running copy per user session: a named mutex says whether one runs,
// and its message window, found by its class name, takes a later launch's
// command line and working folder. Both names come from the application
// identifier.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/windows/handle.hpp"

namespace velto::gui::win32 {

struct LaterLaunch {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    using Handler = std::function<void(LaterLaunch)>;

    // The first copy: the lock, and its message window on this thread, which
    // calls `handler` for every later launch. Nothing when another copy holds
    // the lock and took this launch; an error saying why when it holds the
    // lock but did not take it (not answering, or refusing the record).
    static Result<std::optional<SingleInstance>> claim(const std::string& identifier, const LaterLaunch& launch,
                                                       Handler handler);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    SingleInstance(const SingleInstance&) = delete;
    ~SingleInstance();

private:
    SingleInstance(platform::win::Handle mutex, std::wstring class_name, Handler handler);
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    platform::win::Handle mutex_;
    std::wstring class_name_;
    HWND window_ = nullptr;
    std::unique_ptr<Handler> handler_;
};

// This process's command line (after the program's name) and working folder.
LaterLaunch this_launch();

} // namespace velto::gui::win32
