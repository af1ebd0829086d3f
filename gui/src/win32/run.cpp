#include "win32/run.hpp"

// Before the system's headers: <objbase.h> defines `interface` as a word of
// its own, which the core's records use as a name.
#include "program/desktop_program.hpp"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/log.hpp"
#include "core/path_text.hpp"
#include "platform/windows/wide_text.hpp"
#include "program/program_start.hpp"
#include "shared/app_context.hpp"
#include "win32/main_queue.hpp"
#include "win32/program_folder.hpp"
#include "win32/runtime_notice.hpp"
#include "win32/single_instance.hpp"
#include "win32/webview_loader.hpp"
#include "win32/win32_desktop.hpp"

namespace velto::gui::win32 {
namespace {

const log::Logger kRunLog("velto_gui");

// Ends the process at once: the threads that run detached (sampler,
// forwarder, telemetry) end with it, and nothing is torn down under them.
[[noreturn]] void end_process(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// A start that failed: told on standard error (seen when it is redirected)
// and in a message box, since the program has no console.
[[noreturn]] void fail(const std::string& message)
{
    report_failed_start(message);
    const std::wstring text = platform::win::to_wide(message);
    ::MessageBoxW(nullptr, text.c_str(), L"Velto", MB_OK | MB_ICONERROR);
    end_process(kFailedStartStatus);
}

int run_message_loop()
{
    MSG message;
    BOOL got = 0;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

// The web view's loader beside the program and a runtime it finds; the
// user is told when either is missing.
std::unique_ptr<WebViewLoader> web_view_or_notice()
{
    auto loaded = WebViewLoader::load(program_folder());
    if (const auto* why = std::get_if<WebViewUnavailable>(&loaded)) {
        show_runtime_notice(*why);
        return nullptr;
    }
    auto loader = std::move(std::get<std::unique_ptr<WebViewLoader>>(loaded));
    auto version = loader->runtime_version();
    if (const auto* why = std::get_if<WebViewUnavailable>(&version)) {
        show_runtime_notice(*why);
        return nullptr;
    }
    kRunLog.info("web view runtime {}", std::get<std::string>(version));
    return loader;
}

} // namespace

int run()
{
    log::init_logging("velto");
    // The web view and the shell's calls need a single-threaded apartment on
    // the window's thread.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
        fail("could not start COM on the window's thread");

    auto context = build_context_on_large_stack();
    if (!context) fail("could not build the application context: " + context.error().full());
    // The page's font is shipped beside the program: Windows has no folder of it.
    context->font_dir = path_to_utf8(program_folder());

    // The single-instance check comes before any thread or plugin starts: a
    // second launch hands over and leaves without sampling anything.
    DesktopProgram* program = nullptr;
    bool window_opened = false;
    auto instance = SingleInstance::claim(context->identifier, this_launch(), [&](const LaterLaunch& launch) {
        if (window_opened) program->on_later_launch(launch.args, launch.cwd);
    });
    // A launch the running copy did not take is told, not dropped in silence.
    if (!instance) fail(instance.error().message());
    if (!*instance) end_process(0);

    const auto loader = web_view_or_notice();
    if (!loader) end_process(kExitWebViewUnavailable);

    // Kept to the process's end: detached threads may still post to it.
    auto* queue = new MainQueue();
    auto finish = [&] {
        // Work posted from now on is dropped, and a thread waiting for the
        // window's thread is let go.
        queue->close();
        program->finish();
    };
    Win32MainWindow::BackendEvents window_events{
        [](const WebViewUnavailable& why) {
            show_runtime_notice(why);
            ::PostQuitMessage(kExitWebViewUnavailable);
        },
        [&] {
            // The session ends: the system may end the process once the
            // message is answered.
            finish();
            end_process(0);
        },
    };
    auto* desktop = new Win32Desktop(*loader, *queue, std::move(window_events));
    auto started = DesktopProgram::start(std::move(*context), *desktop);
    if (!started) fail(started.error().message());
    program = started->release();

    queue->post([&] {
        window_opened = true;
        program->open_window();
    });
    const int status = run_message_loop();
    finish();
    end_process(status);
}

} // namespace velto::gui::win32
