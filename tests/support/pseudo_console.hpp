#pragma once
// A console of the test's own on Windows, for the tests of what reads a
// user's console: a pseudo console that the test program is attached to
// while the object lives, whose input buffer the test fills with key records
// as a user's presses would. One at a time in a program.

#ifdef _WIN32
#include <cstddef>
#include <memory>
#include <span>

#include "platform/console.hpp"

namespace velto::test {

class PseudoConsole {
public:
    PseudoConsole();
    ~PseudoConsole();
    PseudoConsole(const PseudoConsole&) = delete;
    PseudoConsole& operator=(const PseudoConsole&) = delete;

    platform::ConsoleHandle input() const;
    // Each record as a press: the key going down.
    void type(std::span<const platform::ConsoleKeyRecord> keys);
    // Records in the input buffer that nobody has read yet.
    std::size_t unread() const;
    // The console goes away: its input can no longer be read.
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velto::test
#endif
