#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "term/events.hpp"
#include "term/terminal.hpp"
#include "support/pipe.hpp"

namespace velto::term {
namespace {

// A packet socket keeps each write(2) a message of its own, so the test
// sees how many writes a frame took.
class WriteRecorder {
public:
    WriteRecorder() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_), 0); }
    ~WriteRecorder()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int fd() const { return fds_[1]; }

    std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fds_[0], buf, sizeof buf, 0)) >= 0) out.emplace_back(buf, static_cast<std::size_t>(n));
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(Terminal, OneWritePerFrameAndNoneWhenNothingChanged)
{
    WriteRecorder screen;
    Size size{4, 2};
    Terminal terminal(platform::ConsoleHandle(screen.fd()), [&]() -> Result<Size> { return size; });

    ASSERT_TRUE(terminal.draw([](Buffer& f) { f.set_string(0, 0, "hi", {}); }));
    EXPECT_EQ(screen.writes(), (std::vector<std::string>{"\x1b[0m\x1b[2J\x1b[1;1H\x1b[0mhi"}));

    ASSERT_TRUE(terminal.draw([](Buffer& f) { f.set_string(0, 0, "hi", {}); }));
    EXPECT_TRUE(screen.writes().empty());

    // Each frame starts blank: what is not drawn again is erased.
    ASSERT_TRUE(terminal.draw([](Buffer& f) { f.set_string(0, 1, "yo", Style{.bold = true}); }));
    EXPECT_EQ(screen.writes(), (std::vector<std::string>{"\x1b[1;1H\x1b[0m  \x1b[2;1H\x1b[1myo"}));

    // A new size repaints everything.
    size = {3, 2};
    ASSERT_TRUE(terminal.draw([](Buffer& f) { f.set_string(0, 1, "yo", Style{.bold = true}); }));
    EXPECT_EQ(screen.writes(), (std::vector<std::string>{"\x1b[0m\x1b[2J\x1b[2;1H\x1b[0;1myo"}));
    EXPECT_EQ(terminal.last_frame().width(), 3);

    // After a clear the next frame draws everything again.
    ASSERT_TRUE(terminal.clear());
    ASSERT_TRUE(terminal.draw([](Buffer& f) { f.set_string(0, 1, "yo", Style{.bold = true}); }));
    EXPECT_EQ(screen.writes(), (std::vector<std::string>{"\x1b[0m\x1b[2J", "\x1b[2;1H\x1b[0;1myo"}));
}

TEST(Terminal, FailuresAreReported)
{
    Terminal broken_size(platform::ConsoleHandle(-1), []() -> Result<Size> { return Error("no size"); });
    EXPECT_FALSE(broken_size.draw([](Buffer&) {}));

    Terminal closed(platform::ConsoleHandle(-1), []() -> Result<Size> { return Size{2, 1}; });
    const Status s = closed.draw([](Buffer& f) { f.set_string(0, 0, "x", {}); });
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "writing to the terminal");
}

using velto::test::Pipe;

constexpr std::chrono::milliseconds kPatience{5000};

Key next_key(EventReader& reader)
{
    auto event = reader.poll_event(kPatience);
    EXPECT_TRUE(event.ok());
    if (!event.ok() || !*event || !std::holds_alternative<Key>(**event)) {
        ADD_FAILURE() << "no key";
        return {};
    }
    return std::get<Key>(**event);
}

TEST(EventReader, HandsOutDecodedKeysOneAtATime)
{
    Pipe input;
    EventReader reader(input.read_end());
    input.write("q\x1b[A\x03");
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'q', ModNone}));
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Up, 0, ModNone}));
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'c', ModCtrl}));

    auto quiet = reader.poll_event(std::chrono::milliseconds(20));
    ASSERT_TRUE(quiet.ok());
    EXPECT_FALSE(*quiet);
}

TEST(EventReader, LoneEscArrivesAfterItsTimeOut)
{
    Pipe input;
    EventReader reader(input.read_end());
    input.write("\x1b");
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Esc, 0, ModNone}));
    input.write("\x1bx");
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'x', ModAlt}));
}

TEST(EventReader, EndOfInputIsReportedOnceThenOnlyWaits)
{
    Pipe input;
    EventReader reader(input.read_end());
    input.write("a");
    input.close_write();
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'a', ModNone}));
    auto ended = reader.poll_event(kPatience);
    EXPECT_FALSE(ended.ok());
    const auto start = std::chrono::steady_clock::now();
    auto later = reader.poll_event(std::chrono::milliseconds(30));
    ASSERT_TRUE(later.ok());
    EXPECT_FALSE(*later);
    // It waited instead of spinning on the closed input.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

} // namespace
} // namespace velto::term
