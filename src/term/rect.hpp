#pragma once
// A rectangle of terminal cells.
#include <algorithm>
#include <cstdint>

namespace velto::term {

struct Rect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    // One past the last column and row; wider than 16 bits so x + width never wraps.
    constexpr std::uint32_t right() const { return std::uint32_t{x} + width; }
    constexpr std::uint32_t bottom() const { return std::uint32_t{y} + height; }
    constexpr bool empty() const { return width == 0 || height == 0; }

    constexpr bool contains(std::uint32_t cx, std::uint32_t cy) const
    {
        return cx >= x && cx < right() && cy >= y && cy < bottom();
    }

    constexpr Rect intersection(const Rect& o) const
    {
        const std::uint32_t left = std::max(x, o.x), top = std::max(y, o.y);
        const std::uint32_t r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        if (r <= left || b <= top) return {static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), 0, 0};
        return {static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(r - left),
                static_cast<std::uint16_t>(b - top)};
    }

    // The rectangle less `margin` cells on every side (empty when too small).
    constexpr Rect inner(std::uint16_t margin) const
    {
        const std::uint32_t twice = 2u * margin;
        if (width <= twice || height <= twice) return {x, y, 0, 0};
        return {static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin),
                static_cast<std::uint16_t>(width - twice), static_cast<std::uint16_t>(height - twice)};
    }

    constexpr bool operator==(const Rect&) const = default;
};

} // namespace velto::term
