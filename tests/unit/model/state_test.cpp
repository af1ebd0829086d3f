// The interface state's history rings, candles, and its choices' round trip
// through the settings file.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "model/candle.hpp"
#include "model/user_choices.hpp"
#include "unit/model/state_fixture.hpp"

namespace velto {
namespace {

using model::Candle;
using model::ChartMetric;
using model::SortColumn;
using model::SparklineBuf;
using model::ViewFilter;

// Copies the ring's values, oldest first, into a vector so a whole ring can be compared in one
// EXPECT_EQ.
std::vector<std::uint64_t> values(const SparklineBuf& ring)
{
    return {ring.contiguous().begin(), ring.contiguous().end()};
}

// Pushing 1, 2, 3 and 4 into a capacity of 3 drops the oldest, 1, so the ring reads 2, 3, 4.
TEST(SparklineBuf, KeepsTheNewestValuesUpToItsCapacity)
{
    SparklineBuf three = SparklineBuf::with_capacity(3);
    for (std::uint64_t v : {1u, 2u, 3u, 4u}) three.push(v);
    EXPECT_EQ(values(three), (std::vector<std::uint64_t>{2, 3, 4}));

    // Capacity 0 still shows the newest value.
    SparklineBuf none = SparklineBuf::with_capacity(0);
    for (std::uint64_t v : {7u, 8u, 9u}) none.push(v);
    EXPECT_EQ(values(none), (std::vector<std::uint64_t>{9}));
}

// push_percent truncates rather than rounds, so 99.9 stores 99 and 0.4 stores 0, then clamps to
// 0..100: 150 and positive infinity store 100, while negatives, negative infinity and NaN store 0.
TEST(SparklineBuf, PercentagesBecomeWholeClampedPercents)
{
    const std::pair<float, std::uint64_t> cases[] = {
        {-5.0f, 0},
        {150.0f, 100},
        {99.9f, 99},
        {100.0f, 100},
        {0.4f, 0},
        {std::nanf(""), 0},
        {std::numeric_limits<float>::infinity(), 100},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    // Each case gets its own capacity-1 ring, so the stored value is the only one, and the
    // streamed percent names a failing case.
    for (auto [percent, stored] : cases) {
        SparklineBuf ring = SparklineBuf::with_capacity(1);
        ring.push_percent(percent);
        EXPECT_EQ(values(ring), std::vector<std::uint64_t>{stored}) << percent;
    }
}

// A length of 2^62 cannot be allocated, yet make_history_rings returns an error result instead of
// throwing or aborting. message() names the setting and the file, and full() adds the cause.
TEST(HistoryRings, AnImpossibleLengthIsAClearErrorNotACrash)
{
    auto rings = model::make_history_rings(std::uint64_t{1} << 62);
    ASSERT_FALSE(rings.ok());
    EXPECT_EQ(rings.error().message(), "history_len 4611686018427387904 in velto.toml is too large");
    EXPECT_NE(rings.error().full().find("cannot be allocated"), std::string::npos);

    // A usual length sets both the candle count and each ring's capacity to that length.
    auto usual = model::make_history_rings(60);
    ASSERT_TRUE(usual.ok());
    EXPECT_EQ(usual->max_candles, 60u);
    EXPECT_EQ(usual->cpu_history.capacity(), 60u);
}

// The 1e-4 tolerance absorbs float rounding but still catches a wrong quartile or spread. Brace
// order in the expected candles is mean, low, high, q1, q3.
void expect_candle(const Candle& actual, const Candle& expected)
{
    EXPECT_NEAR(actual.mean, expected.mean, 1e-4);
    EXPECT_NEAR(actual.low, expected.low, 1e-4);
    EXPECT_NEAR(actual.high, expected.high, 1e-4);
    EXPECT_NEAR(actual.q1, expected.q1, 1e-4);
    EXPECT_NEAR(actual.q3, expected.q3, 1e-4);
}

// A lone sample of 50 gets low 38.1, high 60.2 and quartiles 42.86 and 54.08 around it. At 0 the
// low side clamps to 0 while the high side stays at 1.2 and 0.48. At 100 the high side clamps to
// exactly 100.
TEST(Candles, OneSampleGetsASyntheticSpread)
{
    const float fifty[] = {50.0f};
    expect_candle(model::make_candle(fifty), {50.0f, 38.1f, 60.2f, 42.86f, 54.08f});
    const float zero[] = {0.0f};
    expect_candle(model::make_candle(zero), {0.0f, 0.0f, 1.2f, 0.0f, 0.48f});
    const float full[] = {100.0f};
    const Candle clamped = model::make_candle(full);
    EXPECT_EQ(clamped.high, 100.0f);
    EXPECT_EQ(clamped.q3, 100.0f);
}

// The samples are given unsorted. Sorted, they are 10, 20, 30, 40, 50: low and high are the ends,
// the mean is 30, and q1 and q3 are the second and fourth values, 20 and 40.
TEST(Candles, SeveralSamplesGiveQuartiles)
{
    const float samples[] = {40.0f, 10.0f, 30.0f, 20.0f, 50.0f};
    expect_candle(model::make_candle(samples), {30.0f, 10.0f, 50.0f, 20.0f, 40.0f});
}

// The first four texts and the split go in, and the last five fields are what the state should
// hold. Matching is case-sensitive: "Disk", "CPU", "size", "PID", "AI" and "Horizon" are unknown,
// so the choice falls back to Cpu, Memory, All and no horizon. Splits outside 30..70 are pulled to
// the nearer end: 0 becomes 30 and 100 becomes 70.
TEST(SettingsChoices, AppliesKnownTextsExactlyAndDefaultsTheRest)
{
    struct Case {
        const char* chart_tab;
        const char* chart_mode;
        const char* sort_column;
        const char* category_filter;
        std::uint16_t split_pct;
        ChartMetric metric;
        bool horizon;
        SortColumn column;
        ViewFilter filter;
        std::uint16_t split;
    };
    const Case cases[] = {
        {"disk", "horizon", "vram", "watch", 45, ChartMetric::Disk, true, SortColumn::Vram, ViewFilter::Watch, 45},
        {"Disk", "area", "size", "AI", 0, ChartMetric::Cpu, false, SortColumn::Memory, ViewFilter::All, 30},
        {"CPU", "Horizon", "PID", "dev", 100, ChartMetric::Cpu, false, SortColumn::Memory, ViewFilter::Dev, 70},
        {"gpu", "default", "name", "ai", 30, ChartMetric::Gpu, false, SortColumn::Name, ViewFilter::Ai, 30},
        {"mem", "", "pid", "all", 70, ChartMetric::Mem, false, SortColumn::Pid, ViewFilter::All, 70},
        {"net", "horizon", "cpu", "", 58, ChartMetric::Net, true, SortColumn::Cpu, ViewFilter::All, 58},
    };
    // A fresh fixture per row keeps a choice applied by the previous row from leaking in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chart_tab);
        test::StateFixture fixture;
        UserSettings settings;
        settings.chart_tab = c.chart_tab;
        settings.chart_mode = c.chart_mode;
        settings.sort_column = c.sort_column;
        settings.category_filter = c.category_filter;
        settings.split_pct = c.split_pct;
        // These two booleans are set and checked true in every row, showing they pass through
        // alongside the texts.
        settings.sort_ascending = true;
        settings.telemetry_enabled = true;
        model::apply_user_settings(fixture.state, settings);
        EXPECT_EQ(fixture.state.chart_metric, c.metric);
        EXPECT_EQ(fixture.state.horizon, c.horizon);
        EXPECT_EQ(fixture.state.sort_column, c.column);
        EXPECT_EQ(fixture.state.view_filter, c.filter);
        EXPECT_EQ(fixture.state.split_pct, c.split);
        EXPECT_TRUE(fixture.state.sort_ascending);
        EXPECT_TRUE(fixture.state.telemetry_enabled);
    }
}

// Every choice the terminal program can make is saved as a text the
// settings file keeps as it is, and comes back as the same choice.
TEST(SettingsChoices, EveryChoiceSurvivesTheFileBothWays)
{
    // Metrics and columns are walked in step. With only four filters, i % 4 reuses All for the
    // fifth row, and horizon alternates so both chart modes are saved.
    const ChartMetric metrics[] = {ChartMetric::Cpu, ChartMetric::Gpu, ChartMetric::Mem, ChartMetric::Net,
                                   ChartMetric::Disk};
    const SortColumn columns[] = {SortColumn::Name, SortColumn::Pid, SortColumn::Cpu, SortColumn::Memory,
                                  SortColumn::Vram};
    const ViewFilter filters[] = {ViewFilter::All, ViewFilter::Ai, ViewFilter::Dev, ViewFilter::Watch};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        test::StateFixture fixture;
        fixture.state.chart_metric = metrics[i];
        fixture.state.sort_column = columns[i];
        fixture.state.view_filter = filters[i % 4];
        fixture.state.horizon = i % 2 == 1;
        // An empty base record means every field the state does not set keeps its default in the
        // saved record.
        const UserSettings saved = model::to_user_settings(fixture.state, UserSettings{});
        auto text = settings_to_toml(saved);
        ASSERT_TRUE(text.ok());
        // The record must survive the trip through TOML text unchanged, and a fresh state must
        // then get back the very choices that were saved.
        const SettingsReading reading = read_user_settings_text(*text);
        EXPECT_EQ(reading.settings, saved);

        test::StateFixture restored;
        model::apply_user_settings(restored.state, reading.settings);
        EXPECT_EQ(restored.state.chart_metric, metrics[i]);
        EXPECT_EQ(restored.state.sort_column, columns[i]);
        EXPECT_EQ(restored.state.view_filter, filters[i % 4]);
        EXPECT_EQ(restored.state.horizon, i % 2 == 1);
    }
}

TEST(SettingsChoices, SavedRecordTakesTheStatesChoicesAndTheIntervalInForce)
{
    test::StateFixture fixture(500);
    UserSettings loaded;
    loaded.refresh_ms = 2000; // not applied at start
    loaded.chart_mode = "area";
    loaded.telemetry_prompted = true;
    loaded.enable_tray = false;
    loaded.tray_display_mode = "gpu";
    loaded.check_updates_on_startup = true;
    model::apply_user_settings(fixture.state, loaded);
    EXPECT_EQ(fixture.state.refresh_ms, 500u);

    // These changes come after apply_user_settings, so the saved record must reflect the live
    // state, including the interval now in force, and not what was loaded.
    fixture.state.refresh_ms = 300;
    fixture.state.chart_metric = ChartMetric::Net;
    fixture.state.sort_column = SortColumn::Vram;
    fixture.state.view_filter = ViewFilter::Dev;
    fixture.state.telemetry_enabled = true;

    // The expected record starts from the loaded one, so fields the state does not hold, such as
    // the tray, update and prompt settings, pass through unchanged. chart_mode comes back
    // "default" even though "area" was loaded, because horizon is off.
    UserSettings expected = loaded;
    expected.chart_tab = "net";
    expected.chart_mode = "default";
    expected.sort_column = "vram";
    expected.category_filter = "dev";
    expected.refresh_ms = 300;
    expected.telemetry_enabled = true;
    EXPECT_EQ(model::to_user_settings(fixture.state, loaded), expected);
}

} // namespace
} // namespace velto
