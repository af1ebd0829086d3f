/*
 * Tries each access type in turn, the automatic proxy before the default one, and returns the
 * first session the opener gives.
 */
#include "platform/windows/http_session.hpp"

namespace velto::platform::win {

HINTERNET open_session(const std::function<HINTERNET(DWORD access_type)>& open)
{
    for (const DWORD access : {kAutomaticProxy, kDefaultProxy})
        if (HINTERNET session = open(access)) return session;
    return nullptr;
}

} // namespace velto::platform::win
