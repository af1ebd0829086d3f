#include "tray/tray_chart.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <cairo.h>
#include <fmt/format.h>

namespace velto::gui {
namespace {

constexpr float kLineWidth = 1.6f;

// A load that is not a number is drawn as 0, like a failed reading.
float clamp_load(float load)
{
    if (std::isnan(load)) return 0.0f;
    return std::clamp(load, 0.0f, 100.0f);
}

std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f)); }

struct Point {
    float x;
    float y;
};

std::vector<Point> chart_points(std::span<const float> samples)
{
    const std::size_t n = samples.size();
    if (n < 2) return {{2.0f, 24.0f}, {30.0f, 24.0f}};
    std::vector<Point> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = 1.0f + 30.0f * static_cast<float>(i) / static_cast<float>(n - 1);
        const float y = 2.0f + 28.0f * (1.0f - clamp_load(samples[i]) / 100.0f);
        points.push_back({x, y});
    }
    return points;
}

// cairo keeps ARGB32 pixels as native 32-bit words (premultiplied); the
// picture wants the bytes red, green, blue, alpha whatever the byte order.
std::vector<std::uint8_t> to_rgba(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> rgba(std::size_t{kTrayPictureSize} * kTrayPictureSize * 4);
    auto out = rgba.begin();
    for (int row = 0; row < kTrayPictureSize; ++row) {
        const auto* words = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        for (int column = 0; column < kTrayPictureSize; ++column) {
            const std::uint32_t word = words[column];
            *out++ = static_cast<std::uint8_t>(word >> 16);
            *out++ = static_cast<std::uint8_t>(word >> 8);
            *out++ = static_cast<std::uint8_t>(word);
            *out++ = static_cast<std::uint8_t>(word >> 24);
        }
    }
    return rgba;
}

// The inverse of to_rgba, for a surface of the picture's size.
void from_rgba(const TrayPicture& picture, cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto in = picture.rgba.begin();
    for (int row = 0; row < kTrayPictureSize; ++row) {
        auto* words = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        for (int column = 0; column < kTrayPictureSize; ++column, in += 4) {
            words[column] = std::uint32_t{in[3]} << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 |
                            std::uint32_t{in[2]};
        }
    }
    cairo_surface_mark_dirty(surface);
}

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

TrayPicture render_cpu_chart(std::span<const float> samples)
{
    TrayPicture picture;
    picture.rgba.assign(std::size_t{kTrayPictureSize} * kTrayPictureSize * 4, 0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTrayPictureSize, kTrayPictureSize);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return picture;
    }
    cairo_t* cr = cairo_create(surface);

    const std::vector<Point> points = chart_points(samples);
    const Rgb colour = cpu_chart_colour(samples.empty() ? 0.0f : samples.back());
    cairo_set_source_rgba(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0);
    cairo_set_line_width(cr, kLineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_stroke(cr);

    picture.rgba = to_rgba(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return picture;
}

Status write_tray_png(const TrayPicture& picture, const std::filesystem::path& path)
{
    const auto fail = [&](std::string_view cause) {
        return Error(std::string(cause)).context(fmt::format("writing {}", path.string()));
    };
    if (picture.width != kTrayPictureSize || picture.height != kTrayPictureSize ||
        picture.rgba.size() != std::size_t{kTrayPictureSize} * kTrayPictureSize * 4)
        return fail("not a 32 x 32 picture");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTrayPictureSize, kTrayPictureSize);
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        from_rgba(picture, surface);
        status = cairo_surface_write_to_png(surface, path.c_str());
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(status));
    return {};
}

} // namespace velto::gui
