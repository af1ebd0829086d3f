#pragma once
// The tray icon's picture: the last CPU loads as one anti-aliased line on a
// transparent 32 x 32 square, coloured after the newest load.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace velto::gui {

inline constexpr int kTrayPictureSize = 32;

// Red, green, blue, alpha per pixel, rows from the top, colour values
// premultiplied by alpha: 32 * 32 * 4 = 4096 bytes.
struct TrayPicture {
    int width = kTrayPictureSize;
    int height = kTrayPictureSize;
    std::vector<std::uint8_t> rgba;

    bool operator==(const TrayPicture&) const = default;
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The line's colour for the newest load in percent: blue at 0, green at 50,
// amber at 80, red at 100, linear in between; outside 0..100 (or not a
// number) it takes the nearer end (0 for not a number).
Rgb cpu_chart_colour(float last_load);

// Samples are loads in percent, oldest first, any count; the newest is drawn
// at the right. Fewer than two samples give a flat line.
TrayPicture render_cpu_chart(std::span<const float> samples);

// Writes the picture as a PNG file. Error: "writing {path}: {cause}".
Status write_tray_png(const TrayPicture& picture, const std::filesystem::path& path);

} // namespace velto::gui
