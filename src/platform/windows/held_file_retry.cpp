/*
 * Runs an attempt again while its error says another program holds the file, pausing on a fixed
 * schedule between tries.
 */
#include "platform/windows/held_file_retry.hpp"

#include <array>

namespace velto::platform::win {
namespace {

constexpr std::array<DWORD, 8> kPausesMs{10, 20, 40, 80, 160, 320, 400, 500};

} // namespace

bool held_by_another_program(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

DWORD retry_while_held(const std::function<DWORD()>& attempt, const std::function<void(DWORD)>& pause)
{
    for (const DWORD ms : kPausesMs) {
        const DWORD error = attempt();
        if (!held_by_another_program(error)) return error;
        pause(ms);
    }
    // Eight pauses of 1530 ms in all give at most nine attempts; the ninth answer stands, whatever
    // it is.
    return attempt();
}

} // namespace velto::platform::win
