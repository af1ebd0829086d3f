/*
 * Runs job on a new thread created with a stack of the given size and waits for it to finish.
 * false means the thread could not be made and job did not run.
 */
#include "platform/large_stack.hpp"

#include <pthread.h>

namespace velto::platform {

bool run_on_stack_of(std::size_t bytes, const std::function<void()>& job)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            (*static_cast<const std::function<void()>*>(data))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&job));
    pthread_attr_destroy(&attr);
    if (made != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

} // namespace velto::platform
