#include "win32/run.hpp"

#include <windows.h>

#include <objbase.h>

#include <variant>

#include "core/log.hpp"
#include "win32/program_folder.hpp"
#include "win32/runtime_notice.hpp"
#include "win32/webview_loader.hpp"

namespace velto::gui::win32 {

int run()
{
    log::init_logging("velto");
    // The web view and the shell's calls need a single-threaded apartment on
    // the window's thread.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return 1;

    auto loaded = WebViewLoader::load(program_folder());
    if (const auto* why = std::get_if<WebViewUnavailable>(&loaded)) {
        show_runtime_notice(*why);
        return kExitWebViewUnavailable;
    }
    const auto& loader = std::get<std::unique_ptr<WebViewLoader>>(loaded);
    auto version = loader->runtime_version();
    if (const auto* why = std::get_if<WebViewUnavailable>(&version)) {
        show_runtime_notice(*why);
        return kExitWebViewUnavailable;
    }
    log::log("velto_gui", log::Level::Info, "web view runtime {}", std::get<std::string>(version));
    ::CoUninitialize();
    return 0;
}

} // namespace velto::gui::win32
