/*
 * Pins the exact text that the UI formatters produce, one table of inputs per formatter. Fixed
 * decimals round the stored double half to even. Bar rounding goes half away from zero and
 * saturates. Byte sizes step by 1024 and rates by 1000. Truncation and padding work on UTF-8 text
 * and never split a character. Each loop streams the input after its check, so a failing row names
 * the value that broke it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/format.hpp"

namespace velto::ui {
namespace {

TEST(FixedDecimals, NearestDecimalOfTheStoredValueTiesToEven)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // The f32 rows check that a float widened to double is formatted from its widened value. No
    // shortest-text form is recovered first, so 42.55f prints 42.5.
    const Case cases[] = {
        {0.25, 1, "0.2"}, // exact half: to the even neighbour
        {0.75, 1, "0.8"},
        {0.35, 1, "0.3"}, // stored as 0.34999..., below the half
        {0.45, 1, "0.5"}, // stored as 0.45000...01, above it
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {0.5, 0, "0"},
        {12.25, 1, "12.2"},
        {999.95, 1, "1000.0"},
        {79.99, 1, "80.0"},
        {double(65.0f), 1, "65.0"},
        {double(42.55f), 1, "42.5"}, // the f32 value is 42.549999...
        {0.0, 1, "0.0"},
        {1e20, 1, "100000000000000000000.0"}, // never exponent notation
        {std::numeric_limits<double>::quiet_NaN(), 1, "NaN"},
        {std::numeric_limits<double>::infinity(), 0, "inf"},
    };
    // Without the streamed value, every failing row would report the same loop line and the same
    // texts-only message.
    for (const Case& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
}

// round_half_away turns a double into a signed 64-bit count. NaN maps to 0 and magnitudes past the
// int64 range clamp to its ends. bar_fill scales a fraction by the cell count and keeps the result
// between 0 and the count. For example, 10 × 0.25 = 2.5 rounds up to 3, 10 × 0.24 = 2.4 gives 2,
// 1.7 clamps to 10, and negative or NaN fractions fill nothing.
TEST(BarRounding, HalvesGoAwayFromZeroAndSaturate)
{
    EXPECT_EQ(round_half_away(2.5), 3);
    EXPECT_EQ(round_half_away(0.5), 1);
    EXPECT_EQ(round_half_away(-2.5), -3);
    EXPECT_EQ(round_half_away(std::nan("")), 0);
    EXPECT_EQ(round_half_away(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(round_half_away(-1e300), std::numeric_limits<std::int64_t>::min());

    EXPECT_EQ(bar_fill(10, 0.25), 3u); // 2.5 cells: away from zero
    EXPECT_EQ(bar_fill(10, 0.24), 2u);
    EXPECT_EQ(bar_fill(10, 1.7), 10u);
    EXPECT_EQ(bar_fill(10, -0.3), 0u);
    EXPECT_EQ(bar_fill(10, std::nan("")), 0u);
    EXPECT_EQ(bar_fill(0, 1.0), 0u);
}

// Below 1024 the count prints whole in B. KB shows no decimals and rounds half to even, so 2560
// (2.5 KB) prints 2. MB and GB show one decimal. The unit comes from the raw count, so 1,048,575
// bytes stays in KB and prints 1024 KB, not 1.0 MB. UINT64_MAX stays in GB, the largest unit.
TEST(ByteTexts, StepsOf1024)
{
    const std::pair<std::uint64_t, const char*> long_form[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"}, // 2.5 KB, half to even
        {1'048'575, "1024 KB"},
        {1'048'576, "1.0 MB"},
        {5'452'595, "5.2 MB"},
        {1'073'741'824, "1.0 GB"},
        {UINT64_MAX, "17179869184.0 GB"},
    };
    for (auto [bytes, text] : long_form) EXPECT_EQ(format_bytes(bytes), text) << bytes;

    // The short form drops the space and the trailing B of the larger units. MB prints as a whole
    // number while GB keeps one decimal: 1,610,612,736 bytes is exactly 1.5 GB.
    const std::pair<std::uint64_t, const char*> short_form[] = {
        {512, "512B"}, {1536, "2K"}, {1'048'575, "1024K"}, {5'452'595, "5M"}, {1'610'612'736, "1.5G"}, {0, "0B"},
    };
    for (auto [bytes, text] : short_form) EXPECT_EQ(format_bytes_short(bytes), text) << bytes;
}

// The unit is picked from the unrounded rate. So 999.6 stays in B/s and prints 1000, and 999,960
// and 999,999 stay in KB/s as 1000.0 rather than moving to 1.0 MB/s. The compact form has the same
// digits without the space.
TEST(RateTexts, StepsOf1000ChosenBeforeRounding)
{
    const std::tuple<double, const char*, const char*> cases[] = {
        {0, "0 B/s", "0B/s"},
        {999.4, "999 B/s", "999B/s"},
        {999.6, "1000 B/s", "1000B/s"},
        {1000, "1.0 KB/s", "1.0KB/s"},
        {999'960, "1000.0 KB/s", "1000.0KB/s"},
        {999'999, "1000.0 KB/s", "1000.0KB/s"},
        {1'000'000, "1.0 MB/s", "1.0MB/s"},
        {1'500'000, "1.5 MB/s", "1.5MB/s"},
    };
    for (auto [rate, spaced, compact] : cases) {
        EXPECT_EQ(format_rate(rate), spaced) << rate;
        EXPECT_EQ(format_rate_compact(rate), compact) << rate;
    }
}

// The budget is in bytes. When the text is longer, three bytes go to the ellipsis, so 30 letters
// in a budget of 20 keep 17 letters plus "...". Budgets of 3 or less get no ellipsis, only the cut
// text.
TEST(Truncation, CutsBytesAtCharacterBoundaries)
{
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    EXPECT_EQ(truncate_with_ellipsis(thirty, 20), "abcdefghijklmnopq...");
    EXPECT_EQ(truncate_with_ellipsis(thirty, 3), "abc");
    EXPECT_EQ(truncate_with_ellipsis(thirty, 0), "");
    EXPECT_EQ(truncate_with_ellipsis(thirty, 30), thirty);
    // "名" is 3 bytes: a budget that ends inside it keeps the text before it.
    EXPECT_EQ(truncate_with_ellipsis("ab名前xyz", 7), "ab...");
    // A budget of 2 has no room for the ellipsis, and those 2 bytes end inside 名, so nothing is
    // kept.
    EXPECT_EQ(truncate_with_ellipsis("名前xyz", 2), "");
    // The combining accent is two bytes, so a budget of 6 leaves exactly 3 bytes: the a with its
    // accent, then the ellipsis.
    EXPECT_EQ(truncate_with_ellipsis("a\u0301bcdefgh", 6), "a\u0301...");
}

// Width is counted in display columns, so each arrow and the dash count once despite being several
// bytes. Text as wide as the target or wider comes back unchanged and is never cut.
TEST(Padding, CountsCharactersNotBytes)
{
    EXPECT_EQ(pad_left("q", 7), "      q");
    EXPECT_EQ(pad_left("→/←", 7), "    →/←");
    EXPECT_EQ(pad_left("c/g/m/n", 7), "c/g/m/n");
    EXPECT_EQ(pad_left("too long text", 7), "too long text");
    EXPECT_EQ(pad_right("—", 3), "—  ");
}

} // namespace
} // namespace velto::ui
