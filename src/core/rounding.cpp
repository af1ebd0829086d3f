#include "core/rounding.hpp"

#include <cmath>
#include <limits>

namespace velto {

std::int64_t round_half_away(double value)
{
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace velto
