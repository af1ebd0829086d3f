/*
 * Checks the tray's CPU chart: the colour cpu_chart_colour picks for a load, the 32 by 32 picture
 * render_cpu_chart paints from a sample history, and the PNG file write_tray_png makes from that
 * picture. Pictures are judged with expect_line and pixel_at from tray_pixels.hpp. expect_line
 * walks every pixel against a line of known points: opaque on the line, transparent above it,
 * evenly filled below it. The PNG test splits the file into chunks by hand and inflates the rows
 * with zlib, so it checks the format itself rather than what some reader accepts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/temp_dir.hpp"
#include "tray/tray_chart.hpp"
#include "unit/gui/tray/tray_pixels.hpp"

namespace velto::gui {
namespace {

using test::expect_line;
using test::pixel_at;
using test::Point;

// Reads four bytes as one big-endian number, the way PNG stores chunk lengths, CRCs and the
// header's sizes. Each byte is cast to unsigned char first, so a byte of 0x80 or more isn't
// sign-extended into the higher bits.
std::uint32_t big_endian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The colour at 0 % load, the bottom of the scale.
constexpr Rgb kBlue{56, 189, 248};
// The colour at 100 % load, the top of the scale.
constexpr Rgb kRed{248, 113, 113};

struct ColourCase {
    float load;
    Rgb colour;
};

TEST(TrayChartColour, FollowsTheAnchorsAndClampsOutsideTheRange)
{
    // Anchor loads and the loads between them, then values outside the range: -5 clamps to blue
    // and 120 to red, infinity gives red, and NaN gives blue, the same as 0.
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
    // x runs evenly from 1 to 31 and y = 4 + 26 × (1 − load / 100), so 0 lands at y 30, 50 at 17
    // and 100 at 4. The colour is red because the newest sample is 100. Requiring more than zero
    // pixels on the line makes sure it crosses some pixel centres at all.
    EXPECT_GT(expect_line(render_cpu_chart(three), {{1, 30}, {16, 17}, {31, 4}}, kRed), 0);

    // Out-of-range samples sit on the edges; the colour follows the newest.
    const std::vector<float> clamped = {150.0f, -20.0f, 25.0f};
    // 150 clamps to 100, which gives y 4; -20 clamps to 0, which gives y 30; 25 gives 4 + 26 ×
    // 0.75 = 23.5, and its own colour, because it is the newest.
    EXPECT_GT(expect_line(render_cpu_chart(clamped), {{1, 4}, {16, 30}, {31, 23.5f}}, {54, 200, 201}), 0);

    std::vector<float> full;
    std::vector<Point> points;
    for (int i = 0; i < 32; ++i) {
        const float load = 50.0f + 45.0f * std::sin(static_cast<float>(i) / 3.0f);
        full.push_back(load);
        // Sample i sits at x = 1 + 30 × i / 31, so the first is at 1 and the 32nd at 31, with y
        // from the same formula as above.
        points.push_back({1.0f + 30.0f * static_cast<float>(i) / 31.0f, 4.0f + 26.0f * (1.0f - load / 100.0f)});
    }
    EXPECT_GT(expect_line(render_cpu_chart(full), points, cpu_chart_colour(full.back())), 0);
}

TEST(TrayChart, FewerThanTwoSamplesGiveAFlatLineAtTwentyFour)
{
    struct Case {
        std::vector<float> samples;
        Rgb colour;
    };
    // No samples at all draws blue, the colour of zero load; a single sample draws in its own
    // colour.
    const Case cases[] = {{{}, kBlue}, {{100.0f}, kRed}, {{37.4f}, cpu_chart_colour(37.4f)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples.size());
        const TrayPicture picture = render_cpu_chart(c.samples);
        // Without two samples the line runs flat from x 2 to x 30 at y 24.
        expect_line(picture, {{2, 24}, {30, 24}}, c.colour);
        // The stroke spans y 23.2 to 24.8: rows 23 and 24, each about 80 %
        // covered, row 24 over the fill's top; the fill takes the rows under
        // it, nothing is above.
        for (int x = 3; x <= 28; ++x) {
            for (int y = 0; y < 32; ++y) {
                const int alpha = pixel_at(picture, x, y).alpha;
                if (y == 23) {
                    // 204 is 80 % of 255, the stroke's coverage of row 23.
                    EXPECT_NEAR(alpha, 204, 16) << x << ", " << y;
                } else if (y == 24) {
                    // Row 24 is about 80 % stroke, and its remaining 20 % is fill at 30 %: 204 +
                    // 51 × 0.3, about 219.
                    EXPECT_NEAR(alpha, 204 + 51 * 0.3, 16) << x << ", " << y;
                } else if (y > 24) {
                    EXPECT_NEAR(alpha, test::kFillAlpha, 2) << x << ", " << y;
                } else {
                    EXPECT_EQ(alpha, 0) << x << ", " << y;
                }
            }
        }
    }
}

TEST(TrayChart, ASampleThatIsNotANumberIsDrawnAsZero)
{
    // NaN is drawn as 0, at the bottom (y 30). Four samples sit at x 1, 11, 21 and 31, and the
    // newest is NaN, so the colour is blue, the same as for 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples = {100.0f, nan, 100.0f, nan};
    EXPECT_GT(expect_line(render_cpu_chart(samples), {{1, 4}, {11, 30}, {21, 4}, {31, 30}}, kBlue), 0);
}

// On a light panel a thin line along the top edge all but vanishes: at full
// load the whole stroke stays inside the picture, clear of its top rows, with
// the area under it filled.
TEST(TrayChart, AtFullLoadTheLineStaysInsideWithTheAreaUnderItFilled)
{
    const std::vector<float> full = {100.0f, 100.0f, 100.0f};
    const TrayPicture picture = render_cpu_chart(full);
    expect_line(picture, {{1, 4}, {31, 4}}, kRed);
    for (int x = 0; x < 32; ++x) {
        // Rows 0 to 2 stay fully clear, although the line runs at y 4.
        for (int y = 0; y < 3; ++y) EXPECT_EQ(pixel_at(picture, x, y).alpha, 0) << x << ", " << y;
        // The stroke's rows, from 3.2 to 4.8.
        if (x >= 1 && x <= 30) {
            EXPECT_GE(pixel_at(picture, x, 3).alpha, 180) << x;
            EXPECT_GE(pixel_at(picture, x, 4).alpha, 180) << x;
        }
    }
    // From row 6 down, clear of the stroke's lower edge at 4.8 and its smoothing, every pixel
    // holds only the fill.
    for (int x = 2; x <= 29; ++x)
        for (int y = 6; y < 32; ++y) EXPECT_NEAR(pixel_at(picture, x, y).alpha, test::kFillAlpha, 2) << x << ", " << y;
}

// The PNG's own structure, read back with zlib: signature, header, the rows
// unfiltered with straight alpha, the end.
TEST(TrayChart, PngKeepsThePixels)
{
    const velto::test::TempDir dir;
    const std::vector<float> samples = {0.0f, 50.0f, 100.0f};
    const TrayPicture picture = render_cpu_chart(samples);
    const auto file = dir / "chart.png";
    ASSERT_TRUE(write_tray_png(picture, file).ok());

    const std::string png = velto::test::read_text(file);
    ASSERT_GT(png.size(), 8u);
    // The eight bytes of the PNG signature. The length is given because the literal is raw bytes
    // and not text.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string header, data, last;
    // Each chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC, 12 bytes around the
    // body. The loop stops where no whole chunk frame fits any more.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = big_endian(png, at);
        const std::string type = png.substr(at + 4, 4);
        ASSERT_LE(at + 12 + length, png.size()) << type;
        const std::string body = png.substr(at + 8, length);
        const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        // The CRC covers the type and the body, length + 4 bytes starting at the type, and not the
        // length field.
        EXPECT_EQ(big_endian(png, at + 8 + length), crc32(0, typed, length + 4)) << type;
        if (type == "IHDR") header = body;
        // The image data may be split over several IDAT chunks, so their bodies are joined into
        // one zlib stream before it is inflated.
        if (type == "IDAT") data += body;
        last = type;
        at += 12 + length;
    }
    EXPECT_EQ(last, "IEND");
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(big_endian(header, 0), 32u);
    EXPECT_EQ(big_endian(header, 4), 32u);
    // After width and height come bit depth 8, colour type 6 (RGBA), and compression, filter and
    // interlace methods all 0.
    EXPECT_EQ(header.substr(8), std::string("\x08\x06\x00\x00\x00", 5)) << "8-bit RGBA, not interlaced";

    // Each row is one filter-type byte followed by 32 pixels of 4 bytes, 129 bytes in all; 32 rows
    // make 4128.
    std::string rows(32 * (1 + 32 * 4), '\0');
    uLongf size = static_cast<uLongf>(rows.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                         static_cast<uLong>(data.size())),
              Z_OK);
    // The stream must inflate to exactly the 32 rows, no more and no less.
    ASSERT_EQ(size, rows.size());
    for (int y = 0; y < 32; ++y) {
        // Filter type 0 on every row means the bytes after it are the pixels themselves.
        ASSERT_EQ(rows[static_cast<std::size_t>(y * 129)], '\0') << "row " << y << " is filtered";
        for (int x = 0; x < 32; ++x) {
            const auto* px =
                reinterpret_cast<const unsigned char*>(&rows[static_cast<std::size_t>(y * 129 + 1 + x * 4)]);
            const auto want = pixel_at(picture, x, y);
            EXPECT_EQ(px[3], want.alpha) << x << ", " << y;
            // Straight alpha: premultiplied again, each channel lands where it was.
            const int wanted[3] = {want.red, want.green, want.blue};
            for (int c = 0; c < 3; ++c) {
                // Rounded premultiplication: a channel of 255 at alpha 77 gives (19635 + 127) /
                // 255 = 77.
                const int premultiplied = (px[c] * px[3] + 127) / 255;
                EXPECT_NEAR(premultiplied, wanted[c], 1) << x << ", " << y << ", channel " << c;
            }
        }
    }

    // A folder that doesn't exist makes the write fail; the error's text names the path it tried.
    const auto missing = dir / "no-such-folder" / "chart.png";
    const Status failed = write_tray_png(picture, missing);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "writing " + missing.string());
}

} // namespace
} // namespace velto::gui
