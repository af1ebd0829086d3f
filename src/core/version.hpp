#pragma once

namespace velto {

inline constexpr const char* kAppVersion = "1.5.1";

} // namespace velto
