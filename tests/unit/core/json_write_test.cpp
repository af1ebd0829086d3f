/*
 * Tests the JSON output helpers. format_f32 and format_f64 print the shortest text that reads back
 * to the same value at that width. json_quote escapes only quotes, backslashes and bytes below
 * 0x20. JsonWriter builds compact text in the order of its chained calls.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json_write.hpp"

namespace velto {
namespace {

// Expected text for one value printed as a float after narrowing and as a double; the two differ
// where narrowing changes the value, e.g. 123456789 becomes 123456790 as a float.
struct FloatCase {
    double value;
    const char* f32;
    const char* f64;
};

TEST(JsonWrite, FloatsUseShortestRoundTripFormPerWidth)
{
    const FloatCase cases[] = {
        {0.0, "0.0", "0.0"},
        {-0.0, "-0.0", "-0.0"},
        {50.0, "50.0", "50.0"},
        {12.5, "12.5", "12.5"},
        {0.1, "0.1", "0.1"}, // not widened: the f32 nearest 0.1 still prints as 0.1
        {1.0 / 3.0, "0.33333334", "0.3333333333333333"},
        {123456789.0, "123456790.0", "123456789.0"},
        {1e20, "1e20", "1e20"},
        {1.5e-7, "1.5e-7", "1.5e-7"},
        {0.0001, "0.0001", "0.0001"},
        {1e15, "1e15", "1000000000000000.0"},
        {1e12, "1000000000000.0", "1000000000000.0"},
        {1e16, "1e16", "1e16"},
        {-2.25, "-2.25", "-2.25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f32(static_cast<float>(c.value)), c.f32) << c.value;
        EXPECT_EQ(format_f64(c.value), c.f64) << c.value;
    }
}

TEST(JsonWrite, FloatsReadBackExactly)
{
    for (float f : {3.14159f, 1e-38f, 3.4e38f, 0.3f, 99.99f, 7e-10f}) {
        // Each printed value is parsed back and must compare equal, including values near the ends
        // of each type's range.
        EXPECT_EQ(std::strtof(format_f32(f).c_str(), nullptr), f) << format_f32(f);
    }
    for (double d : {3.141592653589793, 1e-300, 1.7976931348623157e308, 0.30000000000000004}) {
        EXPECT_EQ(std::strtod(format_f64(d).c_str(), nullptr), d) << format_f64(d);
    }
}

TEST(JsonWrite, StringsEscapeOnlyWhatJsonRequires)
{
    EXPECT_EQ(json_quote("plain"), "\"plain\"");
    EXPECT_EQ(json_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json_quote("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
    EXPECT_EQ(json_quote(std::string_view("\x00\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"");
    // The slash, 0x7f and multi-byte UTF-8 pass through unescaped.
    EXPECT_EQ(json_quote("/ \x7f é ✓"), "\"/ \x7f é ✓\"");
}

TEST(JsonWrite, WriterProducesCompactJsonInCallOrder)
{
    JsonWriter w;
    w.begin_object()
        .field("b", true)
        .field("a", std::uint64_t{18446744073709551615ull})
        .key("list")
        .begin_array()
        .number(1.5f)
        .number(std::numeric_limits<float>::quiet_NaN())
        .number(std::numeric_limits<double>::infinity())
        .null()
        .end_array()
        .key("empty")
        .begin_object()
        .end_object()
        .field("temp", std::optional<float>{})
        .end_object();
    // NaN, infinity and an empty optional all come out as null.
    EXPECT_EQ(w.text(), R"({"b":true,"a":18446744073709551615,"list":[1.5,null,null,null],"empty":{},"temp":null})");
}

} // namespace
} // namespace velto
