#pragma once
#include <cstdint>

namespace velto {

// The nearest integer, halves away from zero, saturated to the int64 range
// (NaN gives 0).
std::int64_t round_half_away(double value);

} // namespace velto
