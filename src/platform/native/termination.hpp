#pragma once
// What each system's side does for platform/termination.hpp.

#include <cstdint>
#include <string_view>

namespace velto::platform::native {

// Installs the system's handlers; called once, with the first registration.
void install_termination_handlers();

// A number for the calling thread, never 0. Safe in a signal handler.
std::uint64_t current_thread_tag() noexcept;

// Waits a few milliseconds. Safe in a signal handler.
void pause_briefly() noexcept;

// Writes the text to standard error as it is, if there is one. Safe in a
// signal handler.
void write_to_standard_error(std::string_view text) noexcept;

} // namespace velto::platform::native
