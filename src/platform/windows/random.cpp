/*
 * Random bytes are not provided here: every request answers with the unsupported error.
 */
#include "platform/random.hpp"

#include "platform/windows/unsupported.hpp"

namespace velto::platform {

Status random_bytes(void*, std::size_t) { return unsupported(); }

} // namespace velto::platform
