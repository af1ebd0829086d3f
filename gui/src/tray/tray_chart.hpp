#pragma once
// The tray icon's picture: the last CPU loads as one anti-aliased line on a
// transparent 32 x 32 square, a little below its top edge, with a translucent
// fill under it, both coloured after the newest load.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "tray/tray_raster.hpp"

namespace velto::gui {

// The line's colour for the newest load in percent: blue at 0, green at 50,
// amber at 80, red at 100, linear in between; outside 0..100 (or not a
// number) it takes the nearer end (0 for not a number).
Rgb cpu_chart_colour(float last_load);

// What the chart draws for these samples: the area between the line and
// fill_bottom at fill_opacity, then the line's points at the given width, in
// the colour at full opacity.
struct CpuChartShape {
    std::vector<PointF> line;
    float line_width = 0.0f;
    float fill_bottom = 0.0f;
    float fill_opacity = 0.0f;
    Rgb colour;
};

// Samples are loads in percent, oldest first, any count; the newest is drawn
// at the right. Fewer than two samples give a flat line.
CpuChartShape cpu_chart_shape(std::span<const float> samples);
TrayPicture render_cpu_chart(std::span<const float> samples);

// The picture as a PNG file's bytes (8-bit RGBA, straight alpha).
std::string tray_png(const TrayPicture& picture);

// Writes the picture as a PNG file. Error: "writing {path}: {cause}".
Status write_tray_png(const TrayPicture& picture, const std::filesystem::path& path);

} // namespace velto::gui
