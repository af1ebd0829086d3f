#pragma once
// The options the web view's environment is made with: the runtime version
// the SDK was made for, and the program's own address scheme, registered as
// secure with a host part, so that a page of ours is a secure context.

#include <windows.h>

#include <string>

#include <wrl/client.h>

#include "WebView2.h"

namespace velto::gui::win32 {

// `scheme` empty: no scheme of ours (the page is served on http or https).
Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& scheme,
                                                                                 const std::string& origin);

} // namespace velto::gui::win32
