#pragma once

#include <cstddef>

#include "core/error.hpp"

namespace velto::platform {

// Fills `size` bytes from the system's random source; the error describes
// the source's failure.
Status random_bytes(void* buffer, std::size_t size);

} // namespace velto::platform
