#pragma once
// How many threads of this process carry a name, as the platform layer's
// set_current_thread_name gives it; -1 when the system does not tell.

#include <string_view>

namespace velto::test {

int threads_named(std::string_view name);

} // namespace velto::test
