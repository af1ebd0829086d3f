#pragma once
// What the user is told when the web view cannot run: what is missing, and
// the address of the runtime's download page, offered to open.

#include <string>

#include "win32/webview_loader.hpp"

namespace velto::gui::win32 {

// The exit status of a run that ended because the web view cannot run; 2
// is a refused command line's.
inline constexpr int kExitWebViewUnavailable = 3;

inline constexpr const char* kRuntimeName = "Microsoft Edge WebView2 Runtime";
inline constexpr const char* kRuntimeDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The notice's text. Whether it ends with the question to open the download
// page: offers_download_page().
std::string runtime_notice_text(const WebViewUnavailable& why);
bool offers_download_page(const WebViewUnavailable& why);

// Writes the notice to standard error, shows it in a message box titled
// "Velto" and, when the user accepts, opens the download page with the
// system's handler. Returns when the box is closed.
void show_runtime_notice(const WebViewUnavailable& why);

} // namespace velto::gui::win32
