/*
 * Loops write(2) until every byte is out, retrying after a signal and waiting on a full
 * non-blocking descriptor; any other outcome becomes an error.
 */
#include "term/output.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace velto::term {

Status write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone made the descriptor non-blocking: wait until it drains.
            pollfd p{fd, POLLOUT, 0};
            // A timed-out poll just retries; a poll failing other than by EINTR falls through to
            // the error with its errno.
            if (::poll(&p, 1, 1000) >= 0 || errno == EINTR) continue;
        }
        return Error(n < 0 ? system_error_text(errno) : "nothing written").context("writing to the terminal");
    }
    return {};
}

} // namespace velto::term
