#include "tray/tray_raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace velto::gui {
namespace {

constexpr std::size_t kPixels = std::size_t{kTrayPictureSize} * kTrayPictureSize;
constexpr float kPictureEdge = static_cast<float>(kTrayPictureSize);
// A stroke is measured along this many lines across each pixel row it
// touches; along each line the covered stretch is exact, so its edges come
// out smooth in both directions.
constexpr int kLinesPerRow = 16;
constexpr float kLineWeight = 1.0f / kLinesPerRow;

struct Span {
    float left;
    float right;
};

// The rows that overlap top..bottom, within the picture.
std::pair<int, int> rows_between(float top, float bottom)
{
    const int first = std::max(0, static_cast<int>(std::floor(top)));
    const int last = std::min(kTrayPictureSize - 1, static_cast<int>(std::ceil(bottom)) - 1);
    return {first, last};
}

// The mean of min(max(t, 0), cap) for t running evenly from u to v.
float mean_clamped(float u, float v, float cap)
{
    // The integral of min(max(t, 0), cap) from 0 to t.
    const auto integral = [cap](float t) {
        if (t <= 0.0f) return 0.0f;
        if (t <= cap) return t * t / 2.0f;
        return cap * cap / 2.0f + cap * (t - cap);
    };
    if (std::fabs(v - u) < 1e-4f) return std::clamp((u + v) / 2.0f, 0.0f, cap);
    return (integral(v) - integral(u)) / (v - u);
}

// The share of each pixel a shape covers, 0..1.
class Coverage {
public:
    Coverage() : cells_(kPixels, 0.0f) {}

    // Adds the stretch left..right of one of a row's kLinesPerRow lines;
    // stretches added for the same line must not overlap, or the overlap
    // counts twice.
    void add_line(int row, Span span)
    {
        const float left = std::max(span.left, 0.0f);
        const float right = std::min(span.right, kPictureEdge);
        if (!(right > left)) return;
        float* cells = row_cells(row);
        const int first = static_cast<int>(left);
        const int last = std::min(kTrayPictureSize - 1, static_cast<int>(std::ceil(right)) - 1);
        if (first >= last) {
            cells[first] += kLineWeight * (right - left);
            return;
        }
        cells[first] += kLineWeight * (static_cast<float>(first + 1) - left);
        for (int column = first + 1; column < last; ++column) cells[column] += kLineWeight;
        cells[last] += kLineWeight * (right - static_cast<float>(last));
    }

    // Adds, in `column`, the area between a straight piece of line `width`
    // wide, from y_left to y_right, and the horizontal line at `bottom`
    // below it: exactly, row by row, where the piece crosses a row, and as
    // the whole width in every row below it.
    void add_below(int column, float width, float y_left, float y_right, float bottom)
    {
        const auto [first_row, last_row] = rows_between(std::min(y_left, y_right), bottom);
        const float lowest = std::max(y_left, y_right);
        for (int row = first_row; row <= last_row; ++row) {
            const float top = static_cast<float>(row);
            const float floor = std::min(top + 1.0f, bottom);
            const float height = floor - top;
            float share = height;
            if (lowest > top) share = mean_clamped(floor - y_left, floor - y_right, height);
            row_cells(row)[column] += width * share;
        }
    }

    float at(std::size_t pixel) const { return std::min(cells_[pixel], 1.0f); }

private:
    float* row_cells(int row) { return &cells_[static_cast<std::size_t>(row) * kTrayPictureSize]; }

    std::vector<float> cells_;
};

// Narrows lo..hi to the x where low <= a + b * x <= high.
void clip(float& lo, float& hi, float a, float b, float low, float high)
{
    if (std::fabs(b) < 1e-6f) {
        if (a < low || a > high) hi = lo;
        return;
    }
    float from = (low - a) / b;
    float to = (high - a) / b;
    if (from > to) std::swap(from, to);
    lo = std::max(lo, from);
    hi = std::min(hi, to);
}

// The points within `radius` of one segment: its two round ends and the band
// between them.
class Capsule {
public:
    Capsule(PointF from, PointF to, float radius)
        : from_(from), to_(to), radius_(radius), length_(std::hypot(to.x - from.x, to.y - from.y))
    {
        if (length_ > 0.0f) {
            along_x_ = (to.x - from.x) / length_;
            along_y_ = (to.y - from.y) / length_;
        }
    }

    float top() const { return std::min(from_.y, to_.y) - radius_; }
    float bottom() const { return std::max(from_.y, to_.y) + radius_; }

    // Where the horizontal line at y crosses it. The shape is convex, so that
    // is one stretch, from the leftmost to the rightmost of the three parts'
    // crossings; empty (left >= right) when it misses.
    Span across(float y) const
    {
        Span span{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        const auto widen = [&span](float left, float right) {
            span.left = std::min(span.left, left);
            span.right = std::max(span.right, right);
        };
        for (const PointF end : {from_, to_}) {
            const float rise = y - end.y;
            const float half = radius_ * radius_ - rise * rise;
            if (half > 0.0f) {
                const float reach = std::sqrt(half);
                widen(end.x - reach, end.x + reach);
            }
        }
        if (length_ > 0.0f) {
            const float rise = y - from_.y;
            float lo = -std::numeric_limits<float>::infinity();
            float hi = std::numeric_limits<float>::infinity();
            // Measured from `from`: the distance along the segment and across it.
            clip(lo, hi, rise * along_y_, along_x_, 0.0f, length_);
            clip(lo, hi, rise * along_x_, -along_y_, -radius_, radius_);
            if (lo < hi) widen(from_.x + lo, from_.x + hi);
        }
        return span;
    }

private:
    PointF from_;
    PointF to_;
    float radius_;
    float length_;
    float along_x_ = 0.0f;
    float along_y_ = 0.0f;
};

// Joins the stretches that overlap, in place: where two segments meet, their
// crossings overlap, and each stretch of the line must count once.
void merge_overlapping(std::vector<Span>& spans)
{
    if (spans.empty()) return;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
    std::size_t merged = 0;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].left <= spans[merged].right) {
            spans[merged].right = std::max(spans[merged].right, spans[i].right);
        } else {
            spans[++merged] = spans[i];
        }
    }
    spans.resize(merged + 1);
}

// Paints `colour` over each pixel by the share of it the shape covers: the
// whole shape in one pass, whatever it was made of.
void composite(std::vector<float>& pixels, const Coverage& coverage, Rgb colour, float opacity)
{
    const float source[3] = {static_cast<float>(colour.red) / 255.0f, static_cast<float>(colour.green) / 255.0f,
                             static_cast<float>(colour.blue) / 255.0f};
    for (std::size_t pixel = 0; pixel < kPixels; ++pixel) {
        const float alpha = coverage.at(pixel) * opacity;
        if (alpha <= 0.0f) continue;
        float* px = &pixels[pixel * 4];
        for (int c = 0; c < 3; ++c) px[c] = source[c] * alpha + px[c] * (1.0f - alpha);
        px[3] = alpha + px[3] * (1.0f - alpha);
    }
}

std::uint8_t to_byte(float value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

} // namespace

TrayCanvas::TrayCanvas() : pixels_(kPixels * 4, 0.0f) {}

void TrayCanvas::stroke(std::span<const PointF> line, float width, Rgb colour, float opacity)
{
    if (line.empty() || !(width > 0.0f)) return;
    const float radius = width / 2.0f;
    std::vector<Capsule> capsules;
    // A single point is a segment of no length: a dot.
    if (line.size() == 1) capsules.emplace_back(line[0], line[0], radius);
    for (std::size_t i = 1; i < line.size(); ++i) capsules.emplace_back(line[i - 1], line[i], radius);
    float top = kPictureEdge;
    float bottom = 0.0f;
    for (const Capsule& capsule : capsules) {
        top = std::min(top, capsule.top());
        bottom = std::max(bottom, capsule.bottom());
    }
    Coverage coverage;
    std::vector<const Capsule*> in_row;
    std::vector<Span> spans;
    const auto [first_row, last_row] = rows_between(top, bottom);
    for (int row = first_row; row <= last_row; ++row) {
        in_row.clear();
        for (const Capsule& capsule : capsules)
            if (capsule.top() < static_cast<float>(row + 1) && capsule.bottom() > static_cast<float>(row))
                in_row.push_back(&capsule);
        for (int k = 0; k < kLinesPerRow; ++k) {
            const float y = static_cast<float>(row) + (static_cast<float>(k) + 0.5f) * kLineWeight;
            spans.clear();
            for (const Capsule* capsule : in_row) {
                const Span span = capsule->across(y);
                if (span.left < span.right) spans.push_back(span);
            }
            merge_overlapping(spans);
            for (const Span& span : spans) coverage.add_line(row, span);
        }
    }
    composite(pixels_, coverage, colour, opacity);
}

void TrayCanvas::fill_below(std::span<const PointF> line, float bottom, Rgb colour, float opacity)
{
    if (line.size() < 2) return;
    Coverage coverage;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const PointF a = line[i - 1];
        const PointF b = line[i];
        if (!(b.x > a.x)) continue;
        const float slope = (b.y - a.y) / (b.x - a.x);
        // The segment column by column: the piece of it over each.
        const int first = std::max(0, static_cast<int>(std::floor(a.x)));
        const int last = std::min(kTrayPictureSize - 1, static_cast<int>(std::ceil(b.x)) - 1);
        for (int column = first; column <= last; ++column) {
            const float left = std::max(a.x, static_cast<float>(column));
            const float right = std::min(b.x, static_cast<float>(column + 1));
            if (!(right > left)) continue;
            coverage.add_below(column, right - left, a.y + slope * (left - a.x), a.y + slope * (right - a.x), bottom);
        }
    }
    composite(pixels_, coverage, colour, opacity);
}

void TrayCanvas::fill_rect(float left, float top, float right, float bottom, Rgb colour, float opacity)
{
    if (!(right > left) || !(bottom > top)) return;
    // The area below its top edge, down to its bottom.
    const PointF edge[] = {{left, top}, {right, top}};
    fill_below(edge, bottom, colour, opacity);
}

TrayPicture TrayCanvas::picture() const
{
    TrayPicture picture;
    picture.rgba.resize(kPixels * 4);
    std::transform(pixels_.begin(), pixels_.end(), picture.rgba.begin(), to_byte);
    return picture;
}

} // namespace velto::gui
