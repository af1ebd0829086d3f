#pragma once
// Window messages and a window's user data hand pointers over as integers.

#include <cstdint>

namespace velto::gui::win32 {

template <class T, class Integer>
T* as_pointer(Integer value)
{
    // The system's way to pass a pointer through a message or a window's slot.
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(value)); // NOLINT(performance-no-int-to-ptr)
}

} // namespace velto::gui::win32
