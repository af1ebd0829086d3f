#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/channel.hpp"
#include "tui/input.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// A paste far larger than the queue, into a main loop that takes nothing:
// the keys past the limit are dropped, and each waiting event is small.
TEST(InputThread, APasteFillsTheQueueUpToItsLimitWithSmallEvents)
{
    EXPECT_LE(sizeof(tui::AppEvent), 32u);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto [sender, events] = make_channel<tui::AppEvent>();
    std::thread reader([sender = std::move(sender), fd = fds[0]]() mutable {
        tui::run_input_reader(std::move(sender), term::EventReader(platform::ConsoleHandle(fd)), 5ms);
    });
    const std::string paste(100'000, 'z');
    std::size_t written = 0;
    while (written < paste.size()) {
        const ssize_t n = ::write(fds[1], paste.data() + written, paste.size() - written);
        ASSERT_GT(n, 0);
        written += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    // Nothing is taken from the queue before the reader has read it all.
    int unread = 1;
    for (int tries = 0; tries < 1000 && unread > 0; ++tries) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(::ioctl(fds[0], FIONREAD, &unread), 0);
    }
    ASSERT_EQ(unread, 0);
    std::this_thread::sleep_for(200ms);
    // Keys stop where the queue reached its limit; a tick of a quiet poll
    // may stand among them, and ticks may follow.
    std::size_t taken = 0;
    std::size_t up_to_last_key = 0;
    while (auto event = events.try_receive()) {
        ++taken;
        if (std::holds_alternative<term::Key>(*event)) up_to_last_key = taken;
    }
    EXPECT_EQ(up_to_last_key, tui::kInputQueueLimit);

    {
        auto gone = std::move(events);
    } // the reader's next send fails and it returns
    reader.join();
    ::close(fds[0]);
}

} // namespace
} // namespace velto
