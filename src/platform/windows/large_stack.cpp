/*
 * Runs a job on a new thread whose stack reservation is the given number of bytes, and blocks
 * until the job ends.
 */
#include "platform/large_stack.hpp"

#include <windows.h>

#include "platform/windows/handle.hpp"

namespace velto::platform {

bool run_on_stack_of(std::size_t bytes, const std::function<void()>& job)
{
    const win::Handle thread(::CreateThread(
        nullptr, bytes,
        [](void* data) -> DWORD {
            (*static_cast<const std::function<void()>*>(data))();
            return 0;
        },
        const_cast<std::function<void()>*>(&job), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    // False only when the thread could not be created; otherwise the wait below keeps `job` alive
    // while the thread uses it.
    if (!thread) return false;
    ::WaitForSingleObject(thread.get(), INFINITE);
    return true;
}

} // namespace velto::platform
