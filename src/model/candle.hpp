#pragma once
// One candle of the CPU chart and how it is made from the samples it spans.

#include <span>

namespace velto::model {

// In percent of total CPU load.
struct Candle {
    float mean = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    float q1 = 0.0f;
    float q3 = 0.0f;

    bool operator==(const Candle&) const = default;
};

// A candle of at least one sample: the mean, the extremes and the quartiles
// of the samples; a single sample gets a synthetic spread around it.
Candle make_candle(std::span<const float> samples);

} // namespace velto::model
