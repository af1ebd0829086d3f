#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "tray/tray_chart.hpp"
#include "unit/gui/tray/tray_pixels.hpp"

namespace velto::gui {
namespace {

using test::expect_line;
using test::pixel_at;
using test::Point;

constexpr Rgb kBlue{56, 189, 248};
constexpr Rgb kRed{248, 113, 113};

struct ColourCase {
    float load;
    Rgb colour;
};

TEST(TrayChartColour, FollowsTheAnchorsAndClampsOutsideTheRange)
{
    const ColourCase cases[] = {
        {0.0f, kBlue},
        {25.0f, {54, 200, 201}},
        {50.0f, {52, 211, 153}},
        {60.0f, {118, 204, 114}},
        {80.0f, {251, 191, 36}},
        {88.0f, {250, 160, 67}},
        {100.0f, kRed},
        {-5.0f, kBlue},
        {120.0f, kRed},
        {std::numeric_limits<float>::infinity(), kRed},
        {std::numeric_limits<float>::quiet_NaN(), kBlue},
    };
    for (const auto& c : cases) {
        const Rgb got = cpu_chart_colour(c.load);
        EXPECT_EQ(got, c.colour) << c.load << "% gave (" << int(got.red) << ", " << int(got.green) << ", "
                                 << int(got.blue) << ")";
    }
}

TEST(TrayChart, DrawsTheSamplesOldestLeftNewestRightInTheNewestColour)
{
    const std::vector<float> three = {0.0f, 50.0f, 100.0f};
    EXPECT_GT(expect_line(render_cpu_chart(three), {{1, 30}, {16, 16}, {31, 2}}, kRed), 0);

    // Out-of-range samples sit on the edges; the colour follows the newest.
    const std::vector<float> clamped = {150.0f, -20.0f, 25.0f};
    EXPECT_GT(expect_line(render_cpu_chart(clamped), {{1, 2}, {16, 30}, {31, 23}}, {54, 200, 201}), 0);

    std::vector<float> full;
    std::vector<Point> points;
    for (int i = 0; i < 32; ++i) {
        const float load = 50.0f + 45.0f * std::sin(static_cast<float>(i) / 3.0f);
        full.push_back(load);
        points.push_back({1.0f + 30.0f * static_cast<float>(i) / 31.0f, 2.0f + 28.0f * (1.0f - load / 100.0f)});
    }
    EXPECT_GT(expect_line(render_cpu_chart(full), points, cpu_chart_colour(full.back())), 0);
}

TEST(TrayChart, FewerThanTwoSamplesGiveAFlatLineAtTwentyFour)
{
    struct Case {
        std::vector<float> samples;
        Rgb colour;
    };
    const Case cases[] = {{{}, kBlue}, {{100.0f}, kRed}, {{37.4f}, cpu_chart_colour(37.4f)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples.size());
        const TrayPicture picture = render_cpu_chart(c.samples);
        expect_line(picture, {{2, 24}, {30, 24}}, c.colour);
        // The stroke spans y 23.2 to 24.8: rows 23 and 24, each about 80 % covered.
        for (int x = 3; x <= 28; ++x) {
            for (int y = 0; y < 32; ++y) {
                const int alpha = pixel_at(picture, x, y).alpha;
                if (y == 23 || y == 24) {
                    EXPECT_NEAR(alpha, 204, 16) << x << ", " << y;
                } else {
                    EXPECT_EQ(alpha, 0) << x << ", " << y;
                }
            }
        }
    }
}

TEST(TrayChart, ASampleThatIsNotANumberIsDrawnAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples = {100.0f, nan, 100.0f, nan};
    EXPECT_GT(expect_line(render_cpu_chart(samples), {{1, 2}, {11, 30}, {21, 2}, {31, 30}}, kBlue), 0);
}

TEST(TrayChart, PngKeepsThePixels)
{
    const velto::test::TempDir dir;
    const std::vector<float> samples = {0.0f, 50.0f, 100.0f};
    const TrayPicture picture = render_cpu_chart(samples);
    const auto file = dir / "chart.png";
    ASSERT_TRUE(write_tray_png(picture, file).ok());

    cairo_surface_t* read = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(read), 32);
    ASSERT_EQ(cairo_image_surface_get_height(read), 32);
    const unsigned char* data = cairo_image_surface_get_data(read);
    const int stride = cairo_image_surface_get_stride(read);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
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

    const auto missing = dir / "no-such-folder" / "chart.png";
    const Status failed = write_tray_png(picture, missing);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "writing " + missing.string());
}

} // namespace
} // namespace velto::gui
