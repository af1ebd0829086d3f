#include <gtest/gtest.h>

#include <limits>

#include "telemetry/events.hpp"
#include "telemetry/worker.hpp"

namespace velto {
namespace {

using E = TelemetryEvent;

std::string element_json(TelemetryEvent event, std::uint64_t timestamp_ms = 5)
{
    auto text = serialize_timed_event(TimedEvent{timestamp_ms, std::move(event)});
    EXPECT_TRUE(text.ok()) << text.error().full();
    return text.ok() ? *text : "";
}

TEST(TelemetryEventJson, EveryVariantWritesItsWireNameAndFieldsInOrder)
{
    struct Case {
        TelemetryEvent event;
        const char* json;
    };
    const Case cases[] = {
        {E::SessionStart{"tui", "1.5.1", "Debian GNU/Linux 12 (bookworm)"},
         R"j({"timestamp_ms":5,"event":"session_start","interface":"tui","app_version":"1.5.1","os_version":"Debian GNU/Linux 12 (bookworm)"})j"},
        {E::SessionEnd{std::numeric_limits<std::uint64_t>::max()},
         R"({"timestamp_ms":5,"event":"session_end","duration_secs":18446744073709551615})"},
        {E::GpuPath{"nvml", 2, {"RTX 4090", "A2000"}},
         R"({"timestamp_ms":5,"event":"gpu_path","path":"nvml","device_count":2,"device_names":["RTX 4090","A2000"]})"},
        {E::GpuPath{"none", 0, {}},
         R"({"timestamp_ms":5,"event":"gpu_path","path":"none","device_count":0,"device_names":[]})"},
        {E::TabSwitch{"gpu"}, R"({"timestamp_ms":5,"event":"tab_switch","tab":"gpu"})"},
        {E::ChartModeToggle{"area"}, R"({"timestamp_ms":5,"event":"chart_mode_toggle","mode":"area"})"},
        {E::FilterChange{"ai"}, R"({"timestamp_ms":5,"event":"filter_change","filter":"ai"})"},
        {E::PanelSwitch{"processes"}, R"({"timestamp_ms":5,"event":"panel_switch","panel":"processes"})"},
        {E::PluginUsed{"temps", "running"},
         R"({"timestamp_ms":5,"event":"plugin_used","plugin_name":"temps","state":"running"})"},
        {E::Heartbeat{"cpu", 312, 0},
         R"({"timestamp_ms":5,"event":"heartbeat","current_tab":"cpu","process_count":312,"plugin_count":0})"},
        {E::ProcessKill{true}, R"({"timestamp_ms":5,"event":"process_kill","success":true})"},
        {E::ProcessKill{false}, R"({"timestamp_ms":5,"event":"process_kill","success":false})"},
        {E::TrayIconClicked{}, R"({"timestamp_ms":5,"event":"tray_icon_clicked"})"},
        {E::TrayMenuItemSelected{"quit"}, R"({"timestamp_ms":5,"event":"tray_menu_item_selected","item":"quit"})"},
        {E::WindowClosedToTray{}, R"({"timestamp_ms":5,"event":"window_closed_to_tray"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(element_json(c.event), c.json);
    EXPECT_EQ(element_json(E::TrayIconClicked{}, 0), R"({"timestamp_ms":0,"event":"tray_icon_clicked"})");
}

TEST(TelemetryEventJson, TextsUseTheExactEscapes)
{
    EXPECT_EQ(element_json(E::TabSwitch{"a\"b\\c\td\x01"
                                        "e\x1f/\x7f"}),
              "{\"timestamp_ms\":5,\"event\":\"tab_switch\",\"tab\":\"a\\\"b\\\\c\\td\\u0001e\\u001f/\x7f\"}");
    EXPECT_EQ(element_json(E::TabSwitch{"\b\f\n\r"}), R"({"timestamp_ms":5,"event":"tab_switch","tab":"\b\f\n\r"})");
    EXPECT_EQ(element_json(E::TrayMenuItemSelected{"Café — ünïcode ✓"}),
              R"({"timestamp_ms":5,"event":"tray_menu_item_selected","item":"Café — ünïcode ✓"})");
    // A stray invalid byte would make the whole body invalid JSON.
    EXPECT_EQ(element_json(E::GpuPath{"nvml", 1, {"GPU\xff"}}),
              R"({"timestamp_ms":5,"event":"gpu_path","path":"nvml","device_count":1,"device_names":["GPU�"]})");
}

TEST(TelemetryEventJson, BatchIsOneCompactObject)
{
    TelemetryBatch batch{"5f0c7d1e-8d2a-4c4b-9e0f-0123456789ab", {}};
    batch.batch.push_back({1700000000123, E::SessionStart{"tui", "1.5.1", "Windows 11"}});
    batch.batch.push_back({1700000000456, E::ProcessKill{true}});
    auto text = serialize_telemetry_batch(batch);
    ASSERT_TRUE(text.ok()) << text.error().full();
    EXPECT_EQ(
        *text,
        R"({"anonymous_id":"5f0c7d1e-8d2a-4c4b-9e0f-0123456789ab","batch":[)"
        R"({"timestamp_ms":1700000000123,"event":"session_start","interface":"tui","app_version":"1.5.1","os_version":"Windows 11"},)"
        R"({"timestamp_ms":1700000000456,"event":"process_kill","success":true}]})");

    auto empty = serialize_telemetry_batch({"id", {}});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, R"({"anonymous_id":"id","batch":[]})");
}

TEST(TelemetryEventJson, ShutdownHasNoWireForm)
{
    EXPECT_EQ(E(E::Shutdown{}).wire_name(), "");
    auto element = serialize_timed_event({5, E::Shutdown{}});
    ASSERT_FALSE(element.ok());
    EXPECT_EQ(element.error().message(), "the enum variant TelemetryEvent::Shutdown cannot be serialized");

    TelemetryBatch batch{"id", {}};
    batch.batch.push_back({1, E::TrayIconClicked{}});
    batch.batch.push_back({2, E::Shutdown{}});
    auto text = serialize_telemetry_batch(batch);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().full(), "the enum variant TelemetryEvent::Shutdown cannot be serialized");
}

TEST(TelemetryTimestamps, MillisecondsSinceTheEpochTruncatedAndNeverNegative)
{
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(unix_millis(epoch + milliseconds(5)), 5u);
    EXPECT_EQ(unix_millis(epoch + microseconds(5999)), 5u);
    EXPECT_EQ(unix_millis(epoch), 0u);
    EXPECT_EQ(unix_millis(epoch - microseconds(500)), 0u);
    EXPECT_EQ(unix_millis(epoch - hours(24 * 365)), 0u);
}

TEST(TelemetryFlushInterval, WholeSecondsOrNothingWhenUnrepresentable)
{
    using namespace std::chrono;
    EXPECT_EQ(flush_interval_from_secs(0), steady_clock::duration::zero());
    EXPECT_EQ(flush_interval_from_secs(60), duration_cast<steady_clock::duration>(seconds(60)));
    EXPECT_EQ(flush_interval_from_secs(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

} // namespace
} // namespace velto
