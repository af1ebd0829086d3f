#pragma once
// A small anti-aliased painter for the tray's 32 x 32 picture: strokes with
// round caps and joins, the area below a line, and rectangles, composited
// source-over into premultiplied RGBA. A stroke is measured as stretches
// along 16 lines across each pixel row it touches, the area below a line
// exactly, column by column; each shape is then painted in one pass. A
// picture costs a few thousand small steps, not a test of every pixel.
//
// Written here because no packaged library draws this on both systems:
// Debian has no Windows build of cairo, and the picture must come out the
// same from one code on Linux and on Windows.

#include <cstdint>
#include <span>
#include <vector>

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

// Pixel coordinates with the origin at the picture's top left corner; pixel
// (i, j) covers the square from (i, j) to (i + 1, j + 1).
struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

class TrayCanvas {
public:
    // Fully transparent.
    TrayCanvas();

    // Every point within width / 2 of the polyline: round caps and joins.
    // A single point gives a dot.
    void stroke(std::span<const PointF> line, float width, Rgb colour, float opacity);

    // The area between the polyline, whose x grows from point to point, and
    // the horizontal line at `bottom` below it.
    void fill_below(std::span<const PointF> line, float bottom, Rgb colour, float opacity);

    // The rectangle from (left, top) to (right, bottom).
    void fill_rect(float left, float top, float right, float bottom, Rgb colour, float opacity);

    TrayPicture picture() const;

private:
    // Premultiplied red, green, blue, alpha in 0..1, per pixel.
    std::vector<float> pixels_;
};

} // namespace velto::gui
