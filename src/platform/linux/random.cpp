/*
 * Fills the buffer from getrandom, looping over short reads and retrying interrupted calls, and
 * returns the system's error text on any other failure.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

namespace velto::platform {

Status random_bytes(void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Error(system_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

} // namespace velto::platform
