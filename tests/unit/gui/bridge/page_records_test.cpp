// The two records the page sends as JSON: the settings of save_settings and
// the telemetry event of track_event.
#include <gtest/gtest.h>

#include "bridge/settings_reader.hpp"
#include "bridge/telemetry_event_reader.hpp"
#include "core/json_read.hpp"
#include "telemetry/events.hpp"

namespace velto::gui {
namespace {

Value json(std::string_view text)
{
    auto v = parse_json(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : Value();
}

Result<UserSettings> settings_from(std::string_view text) { return deserialize_user_settings_json(json(text)); }
Result<TelemetryEvent> event_from(std::string_view text) { return deserialize_telemetry_event_json(json(text)); }

struct Rejected {
    const char* json;
    const char* error;
};

// The reader's message, after the key it is about.
TEST(SettingsRecord, RejectsWithTheReadersMessageNamingTheKey)
{
    const Rejected cases[] = {
        {"null", "invalid type: null, expected struct UserSettings"},
        {R"("x")", R"(invalid type: string "x", expected struct UserSettings)"},
        {"3", "invalid type: integer `3`, expected struct UserSettings"},
        {R"({"split_pct":65536})", "key `split_pct`: invalid value: integer `65536`, expected u16"},
        {R"({"split_pct":-1})", "key `split_pct`: invalid value: integer `-1`, expected u16"},
        {R"({"split_pct":58.0})", "key `split_pct`: invalid type: floating point `58.0`, expected u16"},
        {R"({"refresh_ms":-5})", "key `refresh_ms`: invalid value: integer `-5`, expected u64"},
        {R"({"refresh_ms":500.5})", "key `refresh_ms`: invalid type: floating point `500.5`, expected u64"},
        {R"({"chart_tab":null})", "key `chart_tab`: invalid type: null, expected a string"},
        {R"({"sort_ascending":"true"})", R"(key `sort_ascending`: invalid type: string "true", expected a boolean)"},
        {R"({"enable_tray":1})", "key `enable_tray`: invalid type: integer `1`, expected a boolean"},
        {R"({"anonymous_id":7})", "key `anonymous_id`: invalid type: integer `7`, expected a string"},
        {R"(["cpu","default","memory",false,"all",58,500,"id",false,false,true,true,false,true,"chart",false,"x"])",
         "invalid length 17, expected fewer elements in array"},
        // Among the first 16 a wrong type is found before the length.
        {R"(["cpu",1,"memory",false,"all",58,500,"id",false,false,true,true,false,true,"chart",false,"x"])",
         "key `chart_mode`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        auto read = settings_from(c.json);
        ASSERT_FALSE(read.ok()) << c.json;
        EXPECT_EQ(read.error().message(), c.error) << c.json;
    }
}

TEST(SettingsRecord, MissingKeysTakeDefaultsAndAFreshId)
{
    auto a = settings_from("{}");
    auto b = settings_from("[]");
    ASSERT_TRUE(a.ok() && b.ok());
    UserSettings expected = default_user_settings();
    expected.anonymous_id = a->anonymous_id;
    EXPECT_EQ(*a, expected);
    EXPECT_EQ(a->anonymous_id.size(), 36u);
    EXPECT_NE(a->anonymous_id, b->anonymous_id);

    auto only_tab = settings_from(R"(["gpu"])");
    ASSERT_TRUE(only_tab.ok());
    EXPECT_EQ(only_tab->chart_tab, "gpu");
    EXPECT_EQ(only_tab->tray_display_mode, "chart+text");
}

TEST(SettingsRecord, ReadsEveryKeyAndSkipsUnknownOnes)
{
    auto read = settings_from(R"({"chart_tab":"net","chart_mode":"horizon","sort_column":"cpu","sort_ascending":true,
        "category_filter":"ai","split_pct":65535,"refresh_ms":18446744073709551615,"anonymous_id":"",
        "telemetry_prompted":true,"telemetry_enabled":true,"enable_tray":false,"close_to_tray":false,
        "start_in_tray":true,"tray_show_text":false,"tray_display_mode":"TEXT","check_updates_on_startup":true,
        "Chart_tab":"mem","extra":null,"more":12})");
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->chart_tab, "net"); // the capitalised key is someone else's
    EXPECT_EQ(read->chart_mode, "horizon");
    EXPECT_EQ(read->sort_column, "cpu");
    EXPECT_TRUE(read->sort_ascending);
    EXPECT_EQ(read->category_filter, "ai");
    EXPECT_EQ(read->split_pct, 65535);
    EXPECT_EQ(read->refresh_ms, 18446744073709551615ull);
    EXPECT_EQ(read->anonymous_id, "");
    EXPECT_TRUE(read->telemetry_prompted && read->telemetry_enabled && read->start_in_tray);
    EXPECT_FALSE(read->enable_tray || read->close_to_tray || read->tray_show_text);
    EXPECT_EQ(read->tray_display_mode, "TEXT");
    EXPECT_TRUE(read->check_updates_on_startup);
}

TEST(TelemetryEventRecord, ReadsBothFormsOfEveryShape)
{
    auto tab = event_from(R"({"event":"tab_switch","tab":"gpu"})");
    auto tab_array = event_from(R"(["tab_switch","gpu"])");
    ASSERT_TRUE(tab.ok() && tab_array.ok());
    ASSERT_TRUE(tab->is<TelemetryEvent::TabSwitch>());
    EXPECT_EQ(std::get<TelemetryEvent::TabSwitch>(tab->value).tab, "gpu");
    EXPECT_EQ(std::get<TelemetryEvent::TabSwitch>(tab_array->value).tab, "gpu");

    auto heartbeat = event_from(
        R"({"timestamp_ms":1,"process_count":250,"event":"heartbeat","current_tab":"cpu","plugin_count":0})");
    ASSERT_TRUE(heartbeat.ok()) << heartbeat.error().message();
    const auto& h = std::get<TelemetryEvent::Heartbeat>(heartbeat->value);
    EXPECT_EQ(h.current_tab, "cpu");
    EXPECT_EQ(h.process_count, 250u);

    auto gpu = event_from(R"({"event":"gpu_path","path":"nvml","device_count":1,"device_names":[]})");
    ASSERT_TRUE(gpu.ok());
    EXPECT_TRUE(std::get<TelemetryEvent::GpuPath>(gpu->value).device_names.empty());

    auto clicked = event_from(R"({"event":"tray_icon_clicked","anything":[1,2]})");
    ASSERT_TRUE(clicked.ok());
    EXPECT_TRUE(clicked->is<TelemetryEvent::TrayIconClicked>());
}

TEST(TelemetryEventRecord, RejectsWithTheReadersMessage)
{
    const std::string variants = "`session_start`, `session_end`, `gpu_path`, `tab_switch`, `chart_mode_toggle`, "
                                 "`filter_change`, `panel_switch`, `plugin_used`, `heartbeat`, `process_kill`, "
                                 "`tray_icon_clicked`, `tray_menu_item_selected`, `window_closed_to_tray`";
    const std::string unknown_shutdown = "unknown variant `shutdown`, expected one of " + variants;
    const std::string unknown_Shutdown = "unknown variant `Shutdown`, expected one of " + variants;
    const Rejected cases[] = {
        {R"({"event":"shutdown"})", unknown_shutdown.c_str()},
        {R"({"event":"Shutdown"})", unknown_Shutdown.c_str()},
        {R"({"event":3})", "invalid type: integer `3`, expected variant identifier"},
        {R"({"tab":"cpu"})", "missing field `event`"},
        {"[]", "missing field `event`"},
        {R"({"event":"session_start","interface":"gui"})", "missing field `app_version`"},
        {R"({"event":"session_end","duration_secs":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"event":"session_end","duration_secs":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"event":"session_end","duration_secs":"5"})", R"(invalid type: string "5", expected u64)"},
        {R"({"event":"heartbeat","current_tab":"cpu","process_count":-2,"plugin_count":0})",
         "invalid value: integer `-2`, expected usize"},
        {R"({"event":"process_kill","success":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {R"({"event":"gpu_path","path":"nvml","device_count":1,"device_names":"RTX"})",
         R"(invalid type: string "RTX", expected a sequence)"},
        {R"({"event":"gpu_path","path":"nvml","device_count":1,"device_names":[1]})",
         "invalid type: integer `1`, expected a string"},
        // A bad tag wins over a bad field that comes first.
        {R"({"tab":5,"event":"nope"})", "unknown variant `nope`, expected one of "},
        {R"(["tray_icon_clicked",1])", "invalid length 1, expected 0 elements in sequence"},
        {R"(["gpu_path","nvml"])", "invalid length 1, expected struct variant TelemetryEvent::GpuPath with 3 elements"},
        {R"(["tab_switch"])", "invalid length 0, expected struct variant TelemetryEvent::TabSwitch with 1 element"},
        {R"(["tab_switch","cpu","x"])", "invalid length 2, expected 1 element in sequence"},
        {R"(["heartbeat","cpu",1,2,3])", "invalid length 4, expected 3 elements in sequence"},
        {R"("session_start")",
         R"(invalid type: string "session_start", expected internally tagged enum TelemetryEvent)"},
        {"null", "invalid type: null, expected internally tagged enum TelemetryEvent"},
    };
    for (const auto& c : cases) {
        auto read = event_from(c.json);
        ASSERT_FALSE(read.ok()) << c.json;
        EXPECT_TRUE(read.error().message().starts_with(c.error)) << c.json << " -> " << read.error().message();
    }
}

TEST(TelemetryEventRecord, DuplicateTagAndFieldAreRefused)
{
    // JSON.stringify never makes these, but the parsed tree keeps duplicates.
    auto tag = event_from(R"({"event":"tab_switch","event":"tab_switch","tab":"x"})");
    auto field = event_from(R"({"event":"tab_switch","tab":"x","tab":"y"})");
    ASSERT_FALSE(tag.ok());
    ASSERT_FALSE(field.ok());
    EXPECT_EQ(tag.error().message(), "duplicate field `event`");
    EXPECT_EQ(field.error().message(), "duplicate field `tab`");
}

// The telemetry writer and the page's reader describe the same events: each
// event the page may send, every field set, is read back from what the
// writer makes of it and written again unchanged.
TEST(TelemetryEventRecord, EveryEventTheWriterMakesReadsBackWhole)
{
    using E = TelemetryEvent;
    const TelemetryEvent events[] = {
        E::SessionStart{"gui", "1.5.1", "Debian 12"},
        E::SessionEnd{3600},
        E::GpuPath{"nvml", 2, {"A", "B"}},
        E::TabSwitch{"gpu"},
        E::ChartModeToggle{"horizon"},
        E::FilterChange{"ai"},
        E::PanelSwitch{"plugins"},
        E::PluginUsed{"gauge", "running"},
        E::Heartbeat{"net", 250, 3},
        E::ProcessKill{true},
        E::TrayIconClicked{},
        E::TrayMenuItemSelected{"quit"},
        E::WindowClosedToTray{},
    };
    // One sample per event but the worker's own Shutdown, in variant order.
    static_assert(std::size(events) == std::variant_size_v<TelemetryEvent::Variant> - 1);
    for (std::size_t i = 0; i < std::size(events); ++i) {
        ASSERT_EQ(events[i].value.index(), i);
        auto written = serialize_timed_event(TimedEvent{7, events[i]});
        ASSERT_TRUE(written.ok());
        auto read = deserialize_telemetry_event_json(json(*written));
        ASSERT_TRUE(read.ok()) << *written << ": " << read.error().message();
        EXPECT_EQ(serialize_timed_event(TimedEvent{7, *read}).value(), *written);
    }
}
} // namespace
} // namespace velto::gui
