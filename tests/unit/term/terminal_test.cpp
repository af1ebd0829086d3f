#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <atomic>

#include <windows.h>

#include "support/pseudo_console.hpp"
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/pipe.hpp"
#endif

#include "term/events.hpp"
#include "term/terminal.hpp"

namespace velto::term {
namespace {

#ifdef _WIN32
// A message-mode pipe keeps each WriteFile a message of its own, so the test
// sees how many writes a frame took.
class WriteRecorder {
public:
    WriteRecorder()
    {
        static std::atomic<int> next{0};
        const std::wstring name = L"\\\\.\\pipe\\velto-terminal-writes-" + std::to_wstring(::GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(next++);
        reader_ = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                     65536, 65536, 0, nullptr);
        EXPECT_NE(reader_, INVALID_HANDLE_VALUE);
        writer_ = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(writer_, INVALID_HANDLE_VALUE);
    }
    ~WriteRecorder()
    {
        ::CloseHandle(writer_);
        ::CloseHandle(reader_);
    }
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;
    platform::ConsoleHandle handle() const
    {
        return platform::ConsoleHandle(reinterpret_cast<platform::ConsoleHandle::Native>(writer_));
    }

    std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        DWORD waiting = 0;
        while (::PeekNamedPipe(reader_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::string message(65536, '\0');
            DWORD got = 0;
            if (!::ReadFile(reader_, message.data(), static_cast<DWORD>(message.size()), &got, nullptr)) break;
            message.resize(got);
            out.push_back(std::move(message));
        }
        return out;
    }

private:
    HANDLE reader_ = INVALID_HANDLE_VALUE;
    HANDLE writer_ = INVALID_HANDLE_VALUE;
};
#else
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
    platform::ConsoleHandle handle() const { return platform::ConsoleHandle(fds_[1]); }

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
#endif

TEST(Terminal, OneWritePerFrameAndNoneWhenNothingChanged)
{
    WriteRecorder screen;
    Size size{4, 2};
    Terminal terminal(screen.handle(), [&]() -> Result<Size> { return size; });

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

// The input the reader reads, typed into by the test: on Linux a pipe with
// the terminal's bytes, on Windows a console of the test's own with key
// records.
#ifdef _WIN32
using platform::ConsoleKeyRecord;

class TypedInput {
public:
    platform::ConsoleHandle handle() const { return console_.input(); }
    void type(std::initializer_list<ConsoleKeyRecord> keys) { console_.type(keys); }
    void end() { console_.close(); }

private:
    velto::test::PseudoConsole console_;
};

ConsoleKeyRecord letter_press(char c, std::uint32_t modifiers = 0)
{
    return {.virtual_key = static_cast<std::uint16_t>(c - 'a' + 'A'),
            .unit = static_cast<char16_t>(c),
            .modifiers = modifiers};
}
#else
class TypedInput {
public:
    platform::ConsoleHandle handle() const { return pipe_.read_end(); }
    void write(std::string_view bytes) { pipe_.write(bytes); }
    void end() { pipe_.close_write(); }

private:
    velto::test::Pipe pipe_;
};
#endif

constexpr std::chrono::milliseconds kPatience{5000};

Key next_key(EventReader& reader)
{
    auto event = reader.poll_event(kPatience);
    EXPECT_TRUE(event.ok());
    if (!event.ok() || !*event || !std::holds_alternative<KeyPress>(**event)) {
        ADD_FAILURE() << "no key";
        return {};
    }
    return std::get<KeyPress>(**event).key;
}

TEST(EventReader, HandsOutDecodedKeysOneAtATime)
{
    TypedInput input;
    EventReader reader(input.handle());
#ifdef _WIN32
    input.type({letter_press('q'),
                {.virtual_key = 0x26},
                {.virtual_key = 'C', .unit = 0x03, .modifiers = ConsoleKeyRecord::kLeftCtrl}});
#else
    input.write("q\x1b[A\x03");
#endif
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'q', ModNone}));
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Up, 0, ModNone}));
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'c', ModCtrl}));

    auto quiet = reader.poll_event(std::chrono::milliseconds(20));
    ASSERT_TRUE(quiet.ok());
    EXPECT_FALSE(*quiet);
}

// On a terminal a lone Esc byte is a key only once no sequence follows it in
// time; a console reports the key itself, and Alt with a letter.
TEST(EventReader, LoneEscArrivesAfterItsTimeOut)
{
    TypedInput input;
    EventReader reader(input.handle());
#ifdef _WIN32
    input.type({{.virtual_key = 0x1B, .unit = 0x1B}});
#else
    input.write("\x1b");
#endif
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Esc, 0, ModNone}));
#ifdef _WIN32
    input.type({letter_press('x', ConsoleKeyRecord::kLeftAlt)});
#else
    input.write("\x1bx");
#endif
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'x', ModAlt}));
}

KeyPress next_press(EventReader& reader)
{
    auto event = reader.poll_event(kPatience);
    EXPECT_TRUE(event.ok());
    if (!event.ok() || !*event || !std::holds_alternative<KeyPress>(**event)) {
        ADD_FAILURE() << "no key";
        return {};
    }
    return std::get<KeyPress>(**event);
}

// Keys come with the time they were read. A console's key records read
// together are a burst after the first (a paste there is unmarked); a
// terminal marks its pastes instead, and its keys are never a burst.
TEST(EventReader, KeysCarryWhenTheyWereReadAndWhetherTheyCameInABurst)
{
    TypedInput input;
    EventReader reader(input.handle());
    const auto before = std::chrono::steady_clock::now();
#ifdef _WIN32
    input.type({letter_press('x'), letter_press('y')});
    const bool burst = true;
#else
    input.write("xy\x1b[200~z\x1b[201~");
    const bool burst = false;
#endif
    const KeyPress x = next_press(reader);
    const KeyPress y = next_press(reader);
    EXPECT_EQ(x.key, (Key{KeyCode::Char, 'x', ModNone}));
    EXPECT_FALSE(x.in_burst);
    EXPECT_EQ(y.key, (Key{KeyCode::Char, 'y', ModNone}));
    EXPECT_EQ(y.in_burst, burst);
    EXPECT_GE(x.read_at, before);
    EXPECT_LE(x.read_at, y.read_at);
#ifndef _WIN32
    const KeyPress z = next_press(reader);
    EXPECT_EQ(z.key, (Key{KeyCode::Char, 'z', ModNone, true}));
#endif
}

TEST(EventReader, EndOfInputIsReportedOnceThenOnlyWaits)
{
    TypedInput input;
    EventReader reader(input.handle());
#ifdef _WIN32
    // What a console held goes with it: the key is read before it goes.
    input.type({letter_press('a')});
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'a', ModNone}));
    input.end();
#else
    input.write("a");
    input.end();
    EXPECT_EQ(next_key(reader), (Key{KeyCode::Char, 'a', ModNone}));
#endif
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
