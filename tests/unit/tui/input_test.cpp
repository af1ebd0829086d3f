#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#ifdef _WIN32
#include "support/pseudo_console.hpp"
#else
#include <sys/ioctl.h>

#include "support/pipe.hpp"
#endif

#include "core/channel.hpp"
#include "support/wait_until.hpp"
#include "tui/input.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPasteLength = 100'000;

// What the paste comes through, and how much of it the reader has not read:
// a pipe on Linux, the test's own console on Windows.
#ifdef _WIN32
class PastedInput {
public:
    platform::ConsoleHandle handle() const { return console_.input(); }
    void paste()
    {
        const std::vector<platform::ConsoleKeyRecord> keys(kPasteLength, {.virtual_key = 'Z', .unit = u'z'});
        console_.type(keys);
    }
    void type(std::string_view text)
    {
        std::vector<platform::ConsoleKeyRecord> keys;
        for (const char c : text)
            keys.push_back({.virtual_key = static_cast<std::uint16_t>(std::toupper(static_cast<unsigned char>(c))),
                            .unit = static_cast<char16_t>(c)});
        console_.type(keys);
    }
    void end() {}
    std::size_t unread() const { return console_.unread(); }

private:
    test::PseudoConsole console_;
};
#else
class PastedInput {
public:
    platform::ConsoleHandle handle() const { return pipe_.read_end(); }
    void paste() { pipe_.write(std::string(kPasteLength, 'z')); }
    void type(std::string_view text) { pipe_.write(std::string(text)); }
    void end() { pipe_.close_write(); }
    std::size_t unread() const
    {
        int unread = 0;
        EXPECT_EQ(::ioctl(static_cast<int>(pipe_.read_end().native()), FIONREAD, &unread), 0);
        return static_cast<std::size_t>(unread);
    }

private:
    test::Pipe pipe_;
};
#endif

// A paste far larger than the queue, into a main loop that takes nothing:
// the keys past the limit are dropped, and each waiting event is small.
TEST(InputThread, APasteFillsTheQueueUpToItsLimitWithSmallEvents)
{
    EXPECT_LE(sizeof(tui::AppEvent), 32u);

    PastedInput input;
    auto [sender, events] = make_channel<tui::AppEvent>();
    std::thread reader([sender = std::move(sender), handle = input.handle()]() mutable {
        tui::run_input_reader(std::move(sender), term::EventReader(handle), 5ms);
    });
    input.paste();
    input.end();
    // Nothing is taken from the queue before the reader has read it all and
    // has found nothing more to decode: only then does a quiet poll send a
    // tick, which no limit holds back, after the full queue.
    ASSERT_TRUE(test::wait_until([&] { return input.unread() == 0; }));
    const std::size_t queued = std::max(events.queued(), tui::kInputQueueLimit);
    ASSERT_TRUE(test::wait_until([&] { return events.queued() > queued; }));
    // Keys stop where the queue reached its limit; a tick of a quiet poll
    // may stand among them, and ticks may follow.
    std::size_t taken = 0;
    std::size_t up_to_last_key = 0;
    while (auto event = events.try_receive()) {
        ++taken;
        if (std::holds_alternative<term::KeyPress>(*event)) up_to_last_key = taken;
    }
    EXPECT_EQ(up_to_last_key, tui::kInputQueueLimit);

    {
        auto gone = std::move(events);
    } // the reader's next send fails and it returns
    reader.join();
}

// The end has come by the time the reader looks at it, after it read the
// keys (in a run: a SIGTERM between the read and that look). The keys still
// reach the main loop, ahead of the close, so a choice made right before a
// logout is saved.
TEST(InputThread, KeysReadBeforeTheConsoleClosesGoAheadOfTheClose)
{
    PastedInput input;
    auto [sender, events] = make_channel<tui::AppEvent>();
    input.type("gx");
    std::thread reader([sender = std::move(sender), handle = input.handle()]() mutable {
        tui::run_input_reader(std::move(sender), term::EventReader(handle), 5ms, [] { return true; });
    });
    std::string typed;
    bool closed = false;
    while (!closed) {
        auto event = events.receive_for(10s);
        if (!event) break;
        if (const auto* press = std::get_if<term::KeyPress>(&*event)) typed += static_cast<char>(press->key.ch);
        closed = std::holds_alternative<tui::CloseEvent>(*event);
    }
    EXPECT_TRUE(closed) << "typed so far: " << typed;
    EXPECT_EQ(typed, "gx");
    {
        auto gone = std::move(events);
    } // a reader still waiting ends with its next send
    reader.join();
}

} // namespace
} // namespace velto
