// The App's history ring and its settings round trip.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "tui/app.hpp"
#include "unit/tui/app_fixture.hpp"

namespace velto {
namespace {

using model::SparklineBuf;
using tui::ChartMetric;
using tui::SortColumn;
using tui::ViewFilter;

std::vector<std::uint64_t> values(const SparklineBuf& ring)
{
    return {ring.contiguous().begin(), ring.contiguous().end()};
}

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
    for (auto [percent, stored] : cases) {
        SparklineBuf ring = SparklineBuf::with_capacity(1);
        ring.push_percent(percent);
        EXPECT_EQ(values(ring), std::vector<std::uint64_t>{stored}) << percent;
    }
}

TEST(HistoryRings, AnImpossibleLengthIsAClearErrorNotACrash)
{
    auto rings = tui::make_history_rings(std::uint64_t{1} << 62);
    ASSERT_FALSE(rings.ok());
    EXPECT_EQ(rings.error().message(), "history_len 4611686018427387904 in velto.toml is too large");
    EXPECT_NE(rings.error().full().find("cannot be allocated"), std::string::npos);

    auto usual = tui::make_history_rings(60);
    ASSERT_TRUE(usual.ok());
    EXPECT_EQ(usual->max_candles, 60u);
    EXPECT_EQ(usual->cpu_history.capacity(), 60u);
}

TEST(AppSettings, AppliesKnownTextsExactlyAndDefaultsTheRest)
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chart_tab);
        test::AppFixture fixture;
        UserSettings settings;
        settings.chart_tab = c.chart_tab;
        settings.chart_mode = c.chart_mode;
        settings.sort_column = c.sort_column;
        settings.category_filter = c.category_filter;
        settings.split_pct = c.split_pct;
        settings.sort_ascending = true;
        settings.telemetry_enabled = true;
        tui::apply_user_settings(fixture.app, settings);
        EXPECT_EQ(fixture.app.chart_metric, c.metric);
        EXPECT_EQ(fixture.app.horizon, c.horizon);
        EXPECT_EQ(fixture.app.sort_column, c.column);
        EXPECT_EQ(fixture.app.view_filter, c.filter);
        EXPECT_EQ(fixture.app.split_pct, c.split);
        EXPECT_TRUE(fixture.app.sort_ascending);
        EXPECT_TRUE(fixture.app.telemetry_enabled);
    }
}

// Every choice the terminal program can make is saved as a text the
// settings file keeps as it is, and comes back as the same choice.
TEST(AppSettings, EveryChoiceSurvivesTheFileBothWays)
{
    const ChartMetric metrics[] = {ChartMetric::Cpu, ChartMetric::Gpu, ChartMetric::Mem, ChartMetric::Net,
                                   ChartMetric::Disk};
    const SortColumn columns[] = {SortColumn::Name, SortColumn::Pid, SortColumn::Cpu, SortColumn::Memory,
                                  SortColumn::Vram};
    const ViewFilter filters[] = {ViewFilter::All, ViewFilter::Ai, ViewFilter::Dev, ViewFilter::Watch};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        test::AppFixture fixture;
        fixture.app.chart_metric = metrics[i];
        fixture.app.sort_column = columns[i];
        fixture.app.view_filter = filters[i % 4];
        fixture.app.horizon = i % 2 == 1;
        const UserSettings saved = tui::to_user_settings(fixture.app, UserSettings{});
        auto text = settings_to_toml(saved);
        ASSERT_TRUE(text.ok());
        const SettingsReading reading = read_user_settings_text(*text);
        EXPECT_EQ(reading.settings, saved);

        test::AppFixture restored;
        tui::apply_user_settings(restored.app, reading.settings);
        EXPECT_EQ(restored.app.chart_metric, metrics[i]);
        EXPECT_EQ(restored.app.sort_column, columns[i]);
        EXPECT_EQ(restored.app.view_filter, filters[i % 4]);
        EXPECT_EQ(restored.app.horizon, i % 2 == 1);
    }
}

TEST(AppSettings, SavedRecordTakesTheAppsChoicesAndTheIntervalInForce)
{
    test::AppFixture fixture({}, 500);
    UserSettings loaded;
    loaded.refresh_ms = 2000; // not applied at start
    loaded.chart_mode = "area";
    loaded.telemetry_prompted = true;
    loaded.enable_tray = false;
    loaded.tray_display_mode = "gpu";
    loaded.check_updates_on_startup = true;
    tui::apply_user_settings(fixture.app, loaded);
    EXPECT_EQ(fixture.app.refresh_interval->load(), 500u);

    fixture.app.refresh_interval->store(300);
    fixture.app.chart_metric = ChartMetric::Net;
    fixture.app.sort_column = SortColumn::Vram;
    fixture.app.view_filter = ViewFilter::Dev;
    fixture.app.telemetry_enabled = true;

    UserSettings expected = loaded;
    expected.chart_tab = "net";
    expected.chart_mode = "default";
    expected.sort_column = "vram";
    expected.category_filter = "dev";
    expected.refresh_ms = 300;
    expected.telemetry_enabled = true;
    EXPECT_EQ(tui::to_user_settings(fixture.app, loaded), expected);
}

} // namespace
} // namespace velto
