#include "tray/tray_chart.hpp"

#include <algorithm>
#include <cmath>

namespace velto::gui {
namespace {

constexpr float kLineWidth = 1.6f;
// Full load sits this far below the top edge, so a line at 100 % is drawn
// whole inside the picture rather than as a sliver along its edge.
constexpr float kFullLoadY = 4.0f;
constexpr float kNoLoadY = 30.0f;
// The area under the line, in the line's colour, keeps the chart readable on
// a light panel where a thin line alone almost vanishes.
constexpr float kFillOpacity = 0.3f;

// A load that is not a number is drawn as 0, like a failed reading.
float clamp_load(float load)
{
    if (std::isnan(load)) return 0.0f;
    return std::clamp(load, 0.0f, 100.0f);
}

std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f)); }

} // namespace

Rgb cpu_chart_colour(float last_load)
{
    const float t = clamp_load(last_load) / 100.0f;
    auto mix = [](float from_red, float from_green, float from_blue, float to_red, float to_green, float to_blue,
                  float f) {
        f = std::clamp(f, 0.0f, 1.0f);
        return Rgb{channel(from_red + (to_red - from_red) * f), channel(from_green + (to_green - from_green) * f),
                   channel(from_blue + (to_blue - from_blue) * f)};
    };
    if (t < 0.5f) return mix(56, 189, 248, 52, 211, 153, 2.0f * t);
    if (t < 0.8f) return mix(52, 211, 153, 251, 191, 36, (t - 0.5f) / 0.3f);
    return mix(251, 191, 36, 248, 113, 113, (t - 0.8f) / 0.2f);
}

CpuChartShape cpu_chart_shape(std::span<const float> samples)
{
    CpuChartShape shape;
    shape.line_width = kLineWidth;
    shape.fill_bottom = static_cast<float>(kTrayPictureSize);
    shape.fill_opacity = kFillOpacity;
    shape.colour = cpu_chart_colour(samples.empty() ? 0.0f : samples.back());
    const std::size_t n = samples.size();
    if (n < 2) {
        shape.line = {{2.0f, 24.0f}, {30.0f, 24.0f}};
        return shape;
    }
    shape.line.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = 1.0f + 30.0f * static_cast<float>(i) / static_cast<float>(n - 1);
        const float y = kFullLoadY + (kNoLoadY - kFullLoadY) * (1.0f - clamp_load(samples[i]) / 100.0f);
        shape.line.push_back({x, y});
    }
    return shape;
}

TrayPicture render_cpu_chart(std::span<const float> samples)
{
    const CpuChartShape shape = cpu_chart_shape(samples);
    TrayCanvas canvas;
    canvas.fill_below(shape.line, shape.fill_bottom, shape.colour, shape.fill_opacity);
    canvas.stroke(shape.line, shape.line_width, shape.colour, 1.0f);
    return canvas.picture();
}

} // namespace velto::gui
