#include "model/candle.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velto::model {

Candle make_candle(std::span<const float> samples)
{
    if (samples.size() == 1) {
        const float v = samples.front();
        const float spread = std::fabs(0.3f * v + 2.0f);
        Candle candle;
        candle.mean = v;
        candle.low = std::max(v - 0.7f * spread, 0.0f);
        candle.high = std::min(v + 0.6f * spread, 100.0f);
        candle.q1 = candle.low + 0.4f * (v - candle.low);
        candle.q3 = v + 0.4f * (candle.high - v);
        return candle;
    }
    std::vector<float> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    float sum = 0.0f;
    for (float sample : sorted) sum += sample;
    const std::size_t n = sorted.size();
    return Candle{sum / static_cast<float>(n), sorted.front(), sorted.back(), sorted[n / 4], sorted[3 * n / 4]};
}

} // namespace velto::model
