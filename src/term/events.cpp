#include "term/events.hpp"

#include <cerrno>

#include <poll.h>

#include "term/session.hpp"

namespace velto::term {
namespace {

using Clock = std::chrono::steady_clock;

int ceil_ms(Clock::duration d)
{
    if (d <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

void drain(int fd)
{
    char sink[64];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
}

} // namespace

Result<std::optional<Event>> EventReader::poll_event(std::chrono::milliseconds timeout)
{
    const int wake_fd = resize_wake_fd();
    const auto deadline = Clock::now() + timeout;
    bool waited = false;
    for (;;) {
        if (next_key_ < keys_.size()) {
            const Key key = keys_[next_key_++];
            if (next_key_ == keys_.size()) {
                keys_.clear();
                next_key_ = 0;
            }
            return std::optional<Event>(key);
        }
        if (take_resize()) {
            auto size = terminal_size();
            if (!size) return std::move(size).error();
            return std::optional<Event>(Resize{*size});
        }
        const auto now = Clock::now();
        const auto esc_deadline = last_byte_ + kEscTimeout;
        if (decoder_.pending() && now >= esc_deadline) {
            decoder_.expire(keys_);
            continue;
        }
        if (waited && now >= deadline) return std::optional<Event>();

        auto wait = deadline - now;
        if (decoder_.pending() && esc_deadline - now < wait) wait = esc_deadline - now;
        pollfd fds[2];
        nfds_t count = 0;
        if (wake_fd >= 0) fds[count++] = {wake_fd, POLLIN, 0};
        const nfds_t input_at = count;
        if (!closed_) fds[count++] = {fd_, POLLIN, 0};
        const int ready = ::poll(fds, count, ceil_ms(wait));
        waited = true;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Error(system_error_text(errno)).context("waiting for terminal input");
        }
        if (wake_fd >= 0 && (fds[0].revents & POLLIN)) drain(wake_fd);
        if (closed_ || fds[input_at].revents == 0) continue;

        char bytes[4096];
        const ssize_t n = ::read(fd_, bytes, sizeof bytes);
        if (n > 0) {
            last_byte_ = Clock::now();
            decoder_.feed({bytes, static_cast<std::size_t>(n)}, keys_);
        } else if (n == 0 || (fds[input_at].revents & POLLNVAL)) {
            closed_ = true;
            return Error("the terminal's input has ended");
        } else if (errno != EINTR && errno != EAGAIN) {
            const int errnum = errno;
            if (errnum == EBADF || errnum == EIO) closed_ = true;
            return Error(system_error_text(errnum)).context("reading terminal input");
        }
    }
}

} // namespace velto::term
