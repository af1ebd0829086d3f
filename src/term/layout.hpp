#pragma once
// Splitting a rectangle into parts by constraints.
//
// The rule, along the split (S the area's size, g the spacing between
// neighbouring parts, n parts, A = S - g * (n - 1), or 0 when negative):
//   1. Length(k) parts, in order, get k cells, or what room is left.
//   2. Percentage(p) parts get shares of A by cumulative floors: the i-th
//      percentage part gets floor(A * P_i / 100) - floor(A * P_(i-1) / 100),
//      P_i being the sum of p over the percentage parts up to it (p above 100
//      counts as 100), or what room is left. So 50 / 50 of 45 gives 22 and
//      23, and percentages that add up to 100 fill A exactly.
//   3. Min(k) parts, in order, get k cells, or what room is left.
//   4. The room still left (the slack) goes to the Fill(w) parts by weight,
//      again by cumulative floors; when there is none, to the Min parts in
//      equal shares, the first parts one cell more while cells remain; when
//      there is neither, it stays empty at the end of the area.
//   5. The parts are packed from the area's start in their given order, g
//      cells apart. They never reach past the area: when it is too small the
//      later steps, and then the later parts of a step, get less or nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "term/rect.hpp"

namespace velto::term {

struct Constraint {
    enum class Kind : std::uint8_t { Length, Min, Percentage, Fill };

    Kind kind = Kind::Fill;
    std::uint16_t value = 1;

    static constexpr Constraint length(std::uint16_t cells) { return {Kind::Length, cells}; }
    static constexpr Constraint min(std::uint16_t cells) { return {Kind::Min, cells}; }
    static constexpr Constraint percentage(std::uint16_t percent) { return {Kind::Percentage, percent}; }
    static constexpr Constraint fill(std::uint16_t weight = 1) { return {Kind::Fill, weight}; }

    constexpr bool operator==(const Constraint&) const = default;
};

enum class Direction : std::uint8_t {
    Vertical,   // parts stacked top to bottom
    Horizontal, // parts side by side, left to right
};

// Writes constraints.size() parts to `out`.
void split_into(Rect area, Direction direction, std::span<const Constraint> constraints, std::uint16_t spacing,
                Rect* out);

inline std::vector<Rect> split(Rect area, Direction direction, std::span<const Constraint> constraints,
                               std::uint16_t spacing = 0)
{
    std::vector<Rect> parts(constraints.size());
    split_into(area, direction, constraints, spacing, parts.data());
    return parts;
}

// A fixed number of parts, for structured bindings:
//   auto [top, middle, bottom] = split_vertical(area, {Constraint::length(1), Constraint::min(10),
//   Constraint::length(1)});
template <std::size_t N>
std::array<Rect, N> split_vertical(Rect area, const Constraint (&constraints)[N], std::uint16_t spacing = 0)
{
    std::array<Rect, N> parts;
    split_into(area, Direction::Vertical, constraints, spacing, parts.data());
    return parts;
}

template <std::size_t N>
std::array<Rect, N> split_horizontal(Rect area, const Constraint (&constraints)[N], std::uint16_t spacing = 0)
{
    std::array<Rect, N> parts;
    split_into(area, Direction::Horizontal, constraints, spacing, parts.data());
    return parts;
}

} // namespace velto::term
