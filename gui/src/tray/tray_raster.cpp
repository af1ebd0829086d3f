#include "tray/tray_raster.hpp"

#include <algorithm>
#include <cmath>

namespace velto::gui {
namespace {

constexpr std::size_t kPixels = std::size_t{kTrayPictureSize} * kTrayPictureSize;
// A pixel whose centre is this far from a shape's edge lies wholly on one side of it.
constexpr float kHalfDiagonal = 0.7072f;
// Samples per side of a pixel that an edge crosses: 256 in all, one per level of an 8-bit alpha.
constexpr int kSamples = 16;

struct Segment {
    PointF from;
    PointF to;
};

float distance_to_segment(PointF p, const Segment& s)
{
    const float dx = s.to.x - s.from.x;
    const float dy = s.to.y - s.from.y;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0.0f ? ((p.x - s.from.x) * dx + (p.y - s.from.y) * dy) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(p.x - (s.from.x + t * dx), p.y - (s.from.y + t * dy));
}

std::vector<Segment> segments_of(std::span<const PointF> line)
{
    std::vector<Segment> segments;
    if (line.size() == 1) segments.push_back({line[0], line[0]});
    for (std::size_t i = 1; i < line.size(); ++i) segments.push_back({line[i - 1], line[i]});
    return segments;
}

// The segments that come within `reach` of `centre`.
void near_segments(const std::vector<Segment>& all, PointF centre, float reach, std::vector<const Segment*>& out)
{
    out.clear();
    for (const Segment& s : all)
        if (distance_to_segment(centre, s) <= reach) out.push_back(&s);
}

float distance_to_nearest(PointF p, const std::vector<const Segment*>& segments)
{
    float best = 1e9f;
    for (const Segment* s : segments) best = std::min(best, distance_to_segment(p, *s));
    return best;
}

// Even-odd rule over the closed polygon.
bool inside_polygon(PointF p, std::span<const PointF> polygon)
{
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const PointF a = polygon[i];
        const PointF b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

std::uint8_t to_byte(float value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

} // namespace

TrayCanvas::TrayCanvas() : pixels_(kPixels * 4, 0.0f) {}

template <class SignedDistance>
void TrayCanvas::paint(float left, float top, float right, float bottom, Rgb colour, float opacity,
                       const SignedDistance& signed_distance)
{
    const int first_column = std::max(0, static_cast<int>(std::floor(left)));
    const int last_column = std::min(kTrayPictureSize - 1, static_cast<int>(std::ceil(right)));
    const int first_row = std::max(0, static_cast<int>(std::floor(top)));
    const int last_row = std::min(kTrayPictureSize - 1, static_cast<int>(std::ceil(bottom)));
    const float source[3] = {static_cast<float>(colour.red) / 255.0f, static_cast<float>(colour.green) / 255.0f,
                             static_cast<float>(colour.blue) / 255.0f};
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            const PointF centre{static_cast<float>(column) + 0.5f, static_cast<float>(row) + 0.5f};
            const auto distance = signed_distance(centre);
            const float at_centre = distance(centre);
            float coverage = 0.0f;
            if (at_centre <= -kHalfDiagonal) {
                coverage = 1.0f;
            } else if (at_centre < kHalfDiagonal) {
                int inside = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const PointF p{static_cast<float>(column) + (static_cast<float>(sx) + 0.5f) / kSamples,
                                       static_cast<float>(row) + (static_cast<float>(sy) + 0.5f) / kSamples};
                        if (distance(p) <= 0.0f) ++inside;
                    }
                coverage = static_cast<float>(inside) / (kSamples * kSamples);
            }
            const float alpha = coverage * opacity;
            if (alpha <= 0.0f) continue;
            float* px =
                &pixels_[(static_cast<std::size_t>(row) * kTrayPictureSize + static_cast<std::size_t>(column)) * 4];
            for (int c = 0; c < 3; ++c) px[c] = source[c] * alpha + px[c] * (1.0f - alpha);
            px[3] = alpha + px[3] * (1.0f - alpha);
        }
    }
}

void TrayCanvas::stroke(std::span<const PointF> line, float width, Rgb colour, float opacity)
{
    if (line.empty() || !(width > 0.0f)) return;
    const float radius = width / 2.0f;
    const std::vector<Segment> segments = segments_of(line);
    float left = line[0].x, right = line[0].x, top = line[0].y, bottom = line[0].y;
    for (const PointF& p : line) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    std::vector<const Segment*> near;
    paint(left - radius, top - radius, right + radius, bottom + radius, colour, opacity, [&](PointF centre) {
        near_segments(segments, centre, radius + 2 * kHalfDiagonal, near);
        return [&near, radius](PointF p) { return distance_to_nearest(p, near) - radius; };
    });
}

void TrayCanvas::fill_below(std::span<const PointF> line, float bottom, Rgb colour, float opacity)
{
    if (line.size() < 2) return;
    std::vector<PointF> polygon(line.begin(), line.end());
    polygon.push_back({line.back().x, bottom});
    polygon.push_back({line.front().x, bottom});
    std::vector<Segment> edges = segments_of(polygon);
    edges.push_back({polygon.back(), polygon.front()});
    float top = bottom;
    for (const PointF& p : line) top = std::min(top, p.y);
    std::vector<const Segment*> near;
    paint(line.front().x, top, line.back().x, bottom, colour, opacity, [&](PointF centre) {
        near_segments(edges, centre, 2 * kHalfDiagonal, near);
        return [&near, &polygon](PointF p) {
            const float distance = near.empty() ? 1e9f : distance_to_nearest(p, near);
            return inside_polygon(p, polygon) ? -distance : distance;
        };
    });
}

void TrayCanvas::fill_rect(float left, float top, float right, float bottom, Rgb colour, float opacity)
{
    if (!(right > left) || !(bottom > top)) return;
    paint(left, top, right, bottom, colour, opacity, [&](PointF) {
        return [=](PointF p) {
            const float outside_x = std::max(left - p.x, p.x - right);
            const float outside_y = std::max(top - p.y, p.y - bottom);
            if (outside_x <= 0.0f && outside_y <= 0.0f) return std::max(outside_x, outside_y);
            return std::hypot(std::max(outside_x, 0.0f), std::max(outside_y, 0.0f));
        };
    });
}

TrayPicture TrayCanvas::picture() const
{
    TrayPicture picture;
    picture.rgba.resize(kPixels * 4);
    std::transform(pixels_.begin(), pixels_.end(), picture.rgba.begin(), to_byte);
    return picture;
}

} // namespace velto::gui
