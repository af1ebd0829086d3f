#pragma once
// The WinHTTP session a request goes out through: one that follows the
// system's proxy settings, so the update check and telemetry work where the
// network is reached through a proxy.

#include <functional>

#include <windows.h>
#include <winhttp.h>

namespace velto::platform::win {

// The automatic proxy (the user's and the machine's settings, a proxy
// script among them) where the system offers it, from Windows 8.1 on; before
// that, the machine's default proxy.
inline constexpr DWORD kAutomaticProxy = 4; // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
inline constexpr DWORD kDefaultProxy = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;

// Opens the session with `open` (given the access type), trying the
// automatic proxy first and falling back to the default proxy when the
// system refuses it; null with the last failure's error left in place.
HINTERNET open_session(const std::function<HINTERNET(DWORD access_type)>& open);

} // namespace velto::platform::win
