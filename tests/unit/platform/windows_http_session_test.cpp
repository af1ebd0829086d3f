// The session a request goes out through follows the system's proxy
// settings: the automatic proxy first, the default proxy where the system
// refuses that, never no proxy at all.
#ifdef _WIN32

#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/http_session.hpp"

namespace velto::platform::win {
namespace {

TEST(WindowsHttpSession, FollowsTheSystemsProxySettings)
{
    // An arbitrary non-null handle value; it is only compared, never handed to WinHTTP.
    const auto opened = reinterpret_cast<HINTERNET>(std::uintptr_t{0x1234});
    struct Case {
        const char* what;
        std::vector<DWORD> refused;
        std::vector<DWORD> tried;
        bool opens;
    };
    // Each case lists the access types the opener refuses and the order in which open_session must
    // try them: the automatic proxy first, then the default proxy, and nothing further once both
    // are refused.
    const Case cases[] = {
        {"automatic proxy offered", {}, {kAutomaticProxy}, true},
        {"automatic proxy refused (before Windows 8.1)", {kAutomaticProxy}, {kAutomaticProxy, kDefaultProxy}, true},
        {"no session at all", {kAutomaticProxy, kDefaultProxy}, {kAutomaticProxy, kDefaultProxy}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DWORD> tried;
        // The opener records every access type asked for and gives null for each refused one.
        const HINTERNET session = open_session([&](DWORD access) -> HINTERNET {
            tried.push_back(access);
            for (const DWORD refused : c.refused)
                if (access == refused) return nullptr;
            return opened;
        });
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(session, c.opens ? opened : nullptr);
    }
    // The values stay fixed because the access type goes straight to WinHttpOpen as its access
    // argument.
    EXPECT_EQ(kAutomaticProxy, 4u);
    EXPECT_EQ(kDefaultProxy, 0u);
}

TEST(WindowsHttpSession, OpensOnThisSystem)
{
    // A real session through WinHttpOpen, with no agent name, proxy name or bypass list, using
    // whichever access type the system accepts.
    const HINTERNET session = open_session(
        [](DWORD access) { return ::WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0); });
    ASSERT_NE(session, nullptr) << ::GetLastError();
    ::WinHttpCloseHandle(session);
}

} // namespace
} // namespace velto::platform::win

#endif
