#pragma once
// Pixel checks for the tray chart: where an anti-aliased line of known
// geometry must be opaque, where the translucent fill under it must cover
// the picture, where the picture must stay transparent above it, and what
// colour each has.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tray/tray_chart.hpp"

namespace velto::gui::test {

struct Point {
    float x;
    float y;
};

struct Pixel {
    int red;
    int green;
    int blue;
    int alpha;
};

inline Pixel pixel_at(const TrayPicture& picture, int x, int y)
{
    const auto* p = &picture.rgba[static_cast<std::size_t>((y * picture.width + x) * 4)];
    return {p[0], p[1], p[2], p[3]};
}

inline float distance_to_segment(Point p, Point a, Point b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    float t = length2 == 0.0f ? 0.0f : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

inline float distance_to_line(Point p, const std::vector<Point>& line)
{
    float best = distance_to_segment(p, line.front(), line.front());
    for (std::size_t i = 1; i < line.size(); ++i) best = std::min(best, distance_to_segment(p, line[i - 1], line[i]));
    return best;
}

// The line's height at x, for x within its ends.
inline float line_y_at(float x, const std::vector<Point>& line)
{
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (x > line[i].x) continue;
        const Point a = line[i - 1];
        const Point b = line[i];
        return b.x == a.x ? std::min(a.y, b.y) : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
    return line.back().y;
}

// Half the 1.6-pixel stroke plus half a pixel's diagonal: beyond it a pixel
// cannot be touched by the line.
constexpr float kUntouched = 0.8f + 0.71f + 0.05f;
constexpr float kHalfDiagonal = 0.71f;
// The fill under the line: 30 % of the line's colour.
constexpr int kFillAlpha = 77;

// Answers how many pixel centres lie on the line (each of them checked
// opaque). Pixels clear of the line are transparent above it and evenly
// filled below it, down to the picture's bottom edge.
inline int expect_line(const TrayPicture& picture, const std::vector<Point>& line, Rgb colour)
{
    EXPECT_EQ(picture.width, 32);
    EXPECT_EQ(picture.height, 32);
    if (picture.rgba.size() != 4096u) {
        ADD_FAILURE() << "picture of " << picture.rgba.size() << " bytes";
        return 0;
    }
    int on_line = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Pixel px = pixel_at(picture, x, y);
            const float d = distance_to_line({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}, line);
            SCOPED_TRACE(::testing::Message() << "pixel (" << x << ", " << y << "), " << d << " from the line");
            EXPECT_LE(std::max({px.red, px.green, px.blue}), px.alpha) << "not premultiplied";
            const float cx = static_cast<float>(x) + 0.5f;
            const float cy = static_cast<float>(y) + 0.5f;
            const bool clear_of_sides = cx > line.front().x + kHalfDiagonal && cx < line.back().x - kHalfDiagonal;
            const bool outside_ends = cx < line.front().x - kHalfDiagonal || cx > line.back().x + kHalfDiagonal;
            if (d > kUntouched && (outside_ends || (clear_of_sides && cy < line_y_at(cx, line)))) {
                EXPECT_EQ(px.alpha, 0) << "above the line";
            }
            if (d > kUntouched && clear_of_sides && cy > line_y_at(cx, line)) {
                EXPECT_NEAR(px.alpha, kFillAlpha, 2) << "under the line";
                if (px.alpha > 0) {
                    EXPECT_NEAR(px.red * 255.0 / px.alpha, colour.red, 5.0);
                    EXPECT_NEAR(px.green * 255.0 / px.alpha, colour.green, 5.0);
                    EXPECT_NEAR(px.blue * 255.0 / px.alpha, colour.blue, 5.0);
                }
            }
            if (d < 0.1f) {
                ++on_line;
                EXPECT_GE(px.alpha, 230);
            }
            if (px.alpha >= 128) {
                EXPECT_NEAR(px.red * 255.0 / px.alpha, colour.red, 3.0);
                EXPECT_NEAR(px.green * 255.0 / px.alpha, colour.green, 3.0);
                EXPECT_NEAR(px.blue * 255.0 / px.alpha, colour.blue, 3.0);
            }
        }
    }
    return on_line;
}

} // namespace velto::gui::test
