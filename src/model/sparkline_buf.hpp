#pragma once
// A fixed-capacity history of whole numbers, oldest first, kept in one
// contiguous block so the views can hand it to a chart every frame without
// copying.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velto::model {

class SparklineBuf {
public:
    SparklineBuf() = default;

    // Room for `capacity` values is reserved at once, so a push never
    // allocates. Throws std::bad_alloc or std::length_error when the system
    // cannot give that much.
    static SparklineBuf with_capacity(std::size_t capacity);

    // Appends `value`; once the ring holds `capacity` values (at least one),
    // the oldest goes.
    void push(std::uint64_t value);
    // A percentage as a whole percent: clamped to 0..100, fraction dropped,
    // NaN stored as 0.
    void push_percent(float percent);

    // The values, oldest first.
    std::span<const std::uint64_t> contiguous() const { return values_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }

private:
    std::vector<std::uint64_t> values_;
    std::size_t capacity_ = 0;
};

} // namespace velto::model
