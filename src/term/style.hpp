#pragma once
// Colours and styles of terminal cells.
#include <cstdint>
#include <optional>

namespace velto::term {

// A cell colour: the terminal's default, one of the 16 named colours, or a
// 24-bit value.
struct Color {
    enum class Kind : std::uint8_t { Reset, Named, Rgb };

    Kind kind = Kind::Reset;
    std::uint8_t r = 0; // the named colour's number (0-15) for Named
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static constexpr Color reset() { return {}; }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, r, g, b}; }
    // 0xRRGGBB
    static constexpr Color hex(std::uint32_t v)
    {
        return rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
    }
    // 0-7: black, red, green, yellow, blue, magenta, cyan, white; 8-15 their
    // bright forms. Larger numbers are taken modulo 16.
    static constexpr Color named(std::uint8_t n) { return {Kind::Named, static_cast<std::uint8_t>(n & 15), 0, 0}; }

    constexpr bool operator==(const Color&) const = default;
};

namespace named_color {
inline constexpr Color White = Color::named(7);
inline constexpr Color BrightWhite = Color::named(15);
} // namespace named_color

// What a write does to a cell: every part left unset keeps the cell's own
// value, so a span with only a foreground keeps the panel's background.
// Written with designated initializers: Style{.fg = c, .bold = true}.
struct Style {
    std::optional<Color> fg{};
    std::optional<Color> bg{};
    std::optional<bool> bold{};

    // `over` laid on top of this style: its set parts win.
    constexpr Style patch(const Style& over) const
    {
        return {over.fg ? over.fg : fg, over.bg ? over.bg : bg, over.bold ? over.bold : bold};
    }

    constexpr bool operator==(const Style&) const = default;
};

} // namespace velto::term
