#pragma once
// The console's part in the end by a console event (platform/termination.hpp).

namespace velto::platform {

// While `taker` is set and answers true, Ctrl+C is input, not an end: the
// full screen reads it as a key, and nothing is cleaned up. Null removes it.
void set_interrupt_taker(bool (*taker)() noexcept) noexcept;

} // namespace velto::platform
