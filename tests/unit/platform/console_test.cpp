// The console's wait: input, a wake-up, both or neither, and an input that
// has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "platform/console.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe and closes whichever are still open. Copying is deleted so no two
// objects close the same descriptors, and O_CLOEXEC keeps the ends out of any child started
// meanwhile.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Wraps the read descriptor for the wait, and the Pipe still closes it in its destructor.
    platform::ConsoleHandle read_end() const { return platform::ConsoleHandle(fds_[0]); }
    void write(const std::string& bytes)
    {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Closing the write end lets the reader see end of input. Setting -1 stops the destructor from
    // closing the descriptor again.
    void close_write()
    {
        ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

// Before is set up ahead of the wait, and During is a wake-up sent from another thread 50 ms into
// it.
enum class Before { Nothing, Input, WakeUp, InputAndWakeUp, EndOfInput };
enum class During { Nothing, WakeUp };

TEST(ConsoleWait, ReportsWhatEndedTheWait)
{
    struct Case {
        const char* name;
        bool watch_input;
        Before before;
        During during;
        std::string written;
        std::string read;
        bool woken;
        bool gone;
        bool quick; // well before the time-out
    };
    // Input bytes, an escape sequence included, come back unchanged. In "input not watched" the
    // written byte is never read, because a default handle is passed, so the wait runs to its
    // time-out. Only "the input's end" sets input_gone.
    const Case cases[] = {
        {"waiting input", true, Before::Input, During::Nothing, "ab\x1b[A", "ab\x1b[A", false, false, true},
        {"a pending wake-up", true, Before::WakeUp, During::Nothing, "", "", true, false, true},
        {"both at once", true, Before::InputAndWakeUp, During::Nothing, "q", "q", true, false, true},
        {"a wake-up during the wait", true, Before::Nothing, During::WakeUp, "", "", true, false, true},
        {"a wake-up with no input watched", false, Before::Nothing, During::WakeUp, "", "", true, false, true},
        {"input not watched", false, Before::Input, During::Nothing, "q", "", false, false, false},
        {"the input's end", true, Before::EndOfInput, During::Nothing, "", "", false, true, true},
        {"nothing", true, Before::Nothing, During::Nothing, "", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A wake-up left over from an earlier case is taken first.
        char buffer[64];
        (void)platform::wait_console_input(platform::ConsoleHandle(), buffer, 0ms);

        Pipe input;
        if (c.before == Before::Input || c.before == Before::InputAndWakeUp) input.write(c.written);
        if (c.before == Before::WakeUp || c.before == Before::InputAndWakeUp) platform::wake_console_wait();
        if (c.before == Before::EndOfInput) input.close_write();
        std::thread waker;
        if (c.during == During::WakeUp)
            waker = std::thread([] {
                std::this_thread::sleep_for(50ms);
                platform::wake_console_wait();
            });

        // Quick rows get 10 s so a slow machine does not fail them, but they must finish within 5
        // s. Slow rows get 200 ms and must last at least 190 ms, leaving a margin for clock
        // granularity.
        const auto timeout = c.quick ? 10s : 200ms;
        const auto start = Clock::now();
        platform::ConsoleWait got =
            platform::wait_console_input(c.watch_input ? input.read_end() : platform::ConsoleHandle(), buffer, timeout);
        const auto took = Clock::now() - start;
        // Joining before the checks matters: a failed ASSERT below returns from the test, and a
        // still-joinable std::thread would call std::terminate when destroyed.
        if (waker.joinable()) waker.join();

        EXPECT_EQ(std::string(buffer, got.bytes), c.read);
        EXPECT_EQ(got.woken, c.woken);
        EXPECT_EQ(got.input_gone, c.gone);
        // failure tests false only when it holds an error, which here happens only once the input
        // has ended, and then it carries that fixed message.
        if (c.gone) {
            ASSERT_FALSE(got.failure);
            EXPECT_EQ(got.failure.error().message(), "the terminal's input has ended");
        } else {
            EXPECT_TRUE(got.failure);
        }
        if (c.quick)
            EXPECT_LT(took, 5s);
        else
            EXPECT_GE(took, 190ms);
    }
}

} // namespace
} // namespace velto
