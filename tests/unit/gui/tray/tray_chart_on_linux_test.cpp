// The tray chart's own painter against cairo, which drew it before: the same
// shapes give the same pixels but for the smoothing of their edges, and
// cairo reads its PNG files.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/temp_dir.hpp"
#include "tray/tray_chart.hpp"
#include "unit/gui/tray/tray_pixels.hpp"

namespace velto::gui {
namespace {

using test::pixel_at;

// cairo's ARGB32 words (premultiplied, native order) as the picture's bytes.
TrayPicture picture_of(cairo_surface_t* surface)
{
    // Flushed before the data is read directly, so any drawing cairo still holds has reached the
    // memory.
    cairo_surface_flush(surface);
    TrayPicture picture;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // A row may be longer than 32 words, so rows are found by the stride and not by the width.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The word is read in the machine's own order, and the shifts below take the channels
            // by value, so the byte order of the machine doesn't matter.
            const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            // Appended as red, green, blue, alpha and still premultiplied, the layout expect_line
            // checks for in render_cpu_chart's pictures, so the two are compared byte for byte.
            picture.rgba.insert(picture.rgba.end(), {std::uint8_t(word >> 16), std::uint8_t(word >> 8),
                                                     std::uint8_t(word), std::uint8_t(word >> 24)});
        }
    }
    return picture;
}

// The chart's shapes as cairo draws them.
TrayPicture cairo_chart(std::span<const float> samples)
{
    // cairo draws the geometry cpu_chart_shape gives for these samples: the points of the line,
    // the bottom of the fill, the stroke width and the colour.
    const CpuChartShape shape = cpu_chart_shape(samples);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);
    const double red = shape.colour.red / 255.0;
    const double green = shape.colour.green / 255.0;
    const double blue = shape.colour.blue / 255.0;
    // The fill is closed from the line straight down to fill_bottom, back along the bottom to the
    // first point and up again; it needs at least two points to enclose any area.
    if (shape.line.size() >= 2) {
        cairo_move_to(cr, shape.line.front().x, shape.line.front().y);
        for (std::size_t i = 1; i < shape.line.size(); ++i) cairo_line_to(cr, shape.line[i].x, shape.line[i].y);
        cairo_line_to(cr, shape.line.back().x, shape.fill_bottom);
        cairo_line_to(cr, shape.line.front().x, shape.fill_bottom);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, red, green, blue, shape.fill_opacity);
        cairo_fill(cr);
    }
    // The stroke is opaque and drawn over the fill, with round caps and joins, so the line's ends
    // and bends are rounded.
    cairo_set_source_rgba(cr, red, green, blue, 1.0);
    cairo_set_line_width(cr, shape.line_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, shape.line.front().x, shape.line.front().y);
    for (std::size_t i = 1; i < shape.line.size(); ++i) cairo_line_to(cr, shape.line[i].x, shape.line[i].y);
    cairo_stroke(cr);
    // Read while the surface still lives: the data pointer belongs to it and is gone after
    // cairo_surface_destroy.
    TrayPicture picture = picture_of(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return picture;
}

TEST(TrayChartAgainstCairo, SameShapesSamePixelsButForEdgeSmoothing)
{
    std::vector<float> wave;
    // A sine wave between 5 and 95 over 32 samples, so the line bends often and its slope keeps
    // changing.
    for (int i = 0; i < 32; ++i) wave.push_back(50.0f + 45.0f * std::sin(static_cast<float>(i) / 3.0f));
    std::vector<float> steps;
    // Four samples at 10, then four at 90, repeated: steep climbs and drops, where edge smoothing
    // differs most.
    for (int i = 0; i < 32; ++i) steps.push_back(i % 8 < 4 ? 10.0f : 90.0f);
    // Covers no samples, a single sample, clamped out-of-range loads, a line at full load, and the
    // two long shapes above.
    const std::vector<std::vector<float>> cases = {
        {}, {37.4f}, {0.0f, 50.0f, 100.0f}, {150.0f, -20.0f, 25.0f}, {100.0f, 100.0f}, wave, steps,
    };
    for (const auto& samples : cases) {
        SCOPED_TRACE(::testing::Message() << samples.size() << " samples");
        const TrayPicture ours = render_cpu_chart(samples);
        const TrayPicture theirs = cairo_chart(samples);
        ASSERT_EQ(ours.rgba.size(), theirs.rgba.size());
        int worst = 0;
        long total = 0;
        // Every byte counts here, alpha and colour channels alike.
        for (std::size_t i = 0; i < ours.rgba.size(); ++i) {
            const int difference = std::abs(int(ours.rgba[i]) - int(theirs.rgba[i]));
            worst = std::max(worst, difference);
            total += difference;
        }
        // Edge pixels are smoothed a little differently (a channel by up to 14
        // of 255 here); the picture is the same.
        EXPECT_LE(worst, 20);
        // Mean difference at most 0.6 per byte: over the 4096 bytes the total stays under about
        // 2458, which leaves room for edge pixels only.
        EXPECT_LE(static_cast<double>(total) / static_cast<double>(ours.rgba.size()), 0.6);
    }
}

TEST(TrayChartAgainstCairo, CairoReadsThePng)
{
    // The directory and what is written in it go away with dir at the end of the test.
    const velto::test::TempDir dir;
    const std::vector<float> samples = {0.0f, 50.0f, 100.0f};
    const TrayPicture picture = render_cpu_chart(samples);
    const auto file = dir / "chart.png";
    ASSERT_TRUE(write_tray_png(picture, file).ok());

    // cairo's own PNG reader must accept the file and give back a 32 by 32 picture.
    cairo_surface_t* read = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(read), 32);
    ASSERT_EQ(cairo_image_surface_get_height(read), 32);
    const unsigned char* data = cairo_image_surface_get_data(read);
    const int stride = cairo_image_surface_get_stride(read);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // cairo hands the pixels back premultiplied in ARGB32 words, the form pixel_at reads
            // from the picture, so the two compare directly.
            const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            const auto want = pixel_at(picture, x, y);
            // PNG stores straight alpha: the round trip may move a channel by one.
            EXPECT_EQ(int(word >> 24), want.alpha) << x << ", " << y;
            EXPECT_NEAR(int((word >> 16) & 0xff), want.red, 1) << x << ", " << y;
            EXPECT_NEAR(int((word >> 8) & 0xff), want.green, 1) << x << ", " << y;
            EXPECT_NEAR(int(word & 0xff), want.blue, 1) << x << ", " << y;
        }
    }
    cairo_surface_destroy(read);

    // A folder that doesn't exist makes the write fail; the error's text names the path it tried.
    const auto missing = dir / "no-such-folder" / "chart.png";
    const Status failed = write_tray_png(picture, missing);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "writing " + missing.string());
}

} // namespace
} // namespace velto::gui
