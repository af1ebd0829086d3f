/*
 * Keeps a bounded history, oldest first: push drops the front value once the capacity (at least
 * one) is reached, and push_percent turns a reading into a whole percent before pushing it.
 */
#include "model/sparkline_buf.hpp"

#include <algorithm>
#include <cmath>

namespace velto::model {

SparklineBuf SparklineBuf::with_capacity(std::size_t capacity)
{
    SparklineBuf ring;
    ring.capacity_ = capacity;
    ring.values_.reserve(std::max<std::size_t>(capacity, 1));
    return ring;
}

void SparklineBuf::push(std::uint64_t value)
{
    // A capacity of 0 still keeps the newest value.
    if (!values_.empty() && values_.size() >= std::max<std::size_t>(capacity_, 1)) values_.erase(values_.begin());
    values_.push_back(value);
}

void SparklineBuf::push_percent(float percent)
{
    if (std::isnan(percent)) percent = 0.0f;
    // The cast drops the fraction after clamping, so 99.9 is stored as 99 and 150 as 100.
    push(static_cast<std::uint64_t>(std::clamp(percent, 0.0f, 100.0f)));
}

} // namespace velto::model
