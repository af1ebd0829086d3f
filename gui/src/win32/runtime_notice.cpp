#include "win32/runtime_notice.hpp"

#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include "core/log.hpp"
#include "platform/windows/wide_text.hpp"
#include "win32/system_message.hpp"

namespace velto::gui::win32 {

bool offers_download_page(const WebViewUnavailable& why)
{
    // A missing loader is a broken installation: the runtime's page would not mend it.
    return why.cause != WebViewUnavailable::Cause::loader_missing;
}

std::string runtime_notice_text(const WebViewUnavailable& why)
{
    std::string text;
    switch (why.cause) {
    case WebViewUnavailable::Cause::loader_missing:
        return fmt::format("Velto cannot show its window: the web view's loader could not be loaded.\n\n{}\n\n"
                           "Install Velto again to put it back.",
                           why.detail);
    case WebViewUnavailable::Cause::runtime_missing:
        text = fmt::format("Velto cannot show its window: the {} is not installed on this computer.", kRuntimeName);
        break;
    case WebViewUnavailable::Cause::runtime_failed:
        text = fmt::format("Velto cannot show its window: the {} could not be started.\n\n{}\n\n"
                           "Installing the runtime again may mend it.",
                           kRuntimeName, why.detail);
        break;
    }
    // The setup says the same when it finds the runtime missing.
    return text + fmt::format("\n\nThe terminal program works without it: Velto (terminal) in the Start menu, or "
                              "velto-tui.exe beside velto-gui.exe.\n\nThe runtime can be had from its download "
                              "page:\n{}\n\nOpen the download page now?",
                              kRuntimeDownloadPage);
}

void show_runtime_notice(const WebViewUnavailable& why)
{
    const std::string text = runtime_notice_text(why);
    // The record is one line (the log drops line breaks): each run of
    // breaks becomes one blank.
    std::string line;
    for (const char c : text) {
        if (c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    log::log("velto_gui", log::Level::Error, "{}", line);
    const bool offer = offers_download_page(why);
    const std::wstring wide = platform::win::to_wide(text);
    const int answer = ::MessageBoxW(nullptr, wide.c_str(), L"Velto",
                                     (offer ? MB_YESNO : MB_OK) | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
    if (!offer || answer != IDYES) return;
    const std::wstring page = platform::win::to_wide(kRuntimeDownloadPage);
    const auto opened =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports failure as a value of 32 or less.
    if (opened <= 32)
        log::log("velto_gui", log::Level::Error, "could not open {}: {}", kRuntimeDownloadPage,
                 last_error_text(::GetLastError()));
}

} // namespace velto::gui::win32
