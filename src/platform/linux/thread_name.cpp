#include "platform/thread_name.hpp"

#include <pthread.h>

namespace velto::platform {

void set_current_thread_name(const std::string& name)
{
    // The kernel keeps 15 bytes; a longer name would be refused outright.
    const std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

} // namespace velto::platform
