#pragma once

#include <string_view>

namespace velto {

// Ends the program on a broken invariant: the hook runs first (the terminal
// program puts the terminal back there), then the message goes to standard
// error and the process exits with code 101 at once, without running exit
// handlers under the feet of the other threads.
[[noreturn]] void panic(std::string_view message);

// What must happen before a panic's message is written. Runs once even when
// several threads panic together; nullptr removes the hook. The hook must not
// panic itself.
using PanicHook = void (*)();
void set_panic_hook(PanicHook hook);

} // namespace velto
