#pragma once
// The answer of a platform function that this system's side does not provide.

#include "core/error.hpp"

namespace velto::platform {

inline Error unsupported() { return Error("not supported on this system"); }

} // namespace velto::platform
