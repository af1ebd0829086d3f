/*
 * Turns telemetry events into compact JSON text through JsonWriter. serialize_telemetry_batch
 * writes the anonymous id and then an array of elements. Each element goes through
 * write_timed_event, which opens an object, writes the timestamp and the event's wire name, and
 * lets write_fields add that variant's own fields flat into the same object. Every string goes
 * through write_text's UTF-8 check. Shutdown has no wire form, so a single Shutdown makes the
 * whole batch fail.
 */
#include "telemetry/events.hpp"

#include "core/json_write.hpp"
#include "core/unicode.hpp"

namespace velto {
namespace {

// Merges several lambdas into one visitor, so std::visit can pick the lambda by the alternative's
// type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} take its base classes from the lambdas it is given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Texts come from many callers (device names, plugin states); a stray
// invalid byte must not turn the whole body into invalid JSON.
void write_text(JsonWriter& w, const std::string& text)
{
    // Valid text is written unchanged; only invalid text is written in its lossy_utf8 form.
    if (is_valid_utf8(text))
        w.string(text);
    else
        w.string(lossy_utf8(text));
}

void write_text(JsonWriter& w, std::string_view name, const std::string& text)
{
    w.key(name);
    write_text(w, text);
}

void write_fields(JsonWriter& w, const TelemetryEvent::Variant& value)
{
    using E = TelemetryEvent;
    // The fields land after "event" in the object that write_timed_event opened. For example,
    // TabSwitch{"cpu"} stamped at 1000 comes out as
    // {"timestamp_ms":1000,"event":"tab_switch","tab":"cpu"}.
    std::visit(Overloaded{
                   [&](const E::SessionStart& e) {
                       write_text(w, "interface", e.interface);
                       write_text(w, "app_version", e.app_version);
                       write_text(w, "os_version", e.os_version);
                   },
                   [&](const E::SessionEnd& e) { w.key("duration_secs").unsigned_integer(e.duration_secs); },
                   [&](const E::GpuPath& e) {
                       write_text(w, "path", e.path);
                       // device_count is written as given, not counted from device_names, so the
                       // two can disagree.
                       w.key("device_count").unsigned_integer(e.device_count);
                       w.key("device_names").begin_array();
                       for (const std::string& name : e.device_names) write_text(w, name);
                       w.end_array();
                   },
                   [&](const E::TabSwitch& e) { write_text(w, "tab", e.tab); },
                   [&](const E::ChartModeToggle& e) { write_text(w, "mode", e.mode); },
                   [&](const E::FilterChange& e) { write_text(w, "filter", e.filter); },
                   [&](const E::PanelSwitch& e) { write_text(w, "panel", e.panel); },
                   [&](const E::PluginUsed& e) {
                       write_text(w, "plugin_name", e.plugin_name);
                       write_text(w, "state", e.state);
                   },
                   [&](const E::Heartbeat& e) {
                       write_text(w, "current_tab", e.current_tab);
                       w.key("process_count").unsigned_integer(e.process_count);
                       w.key("plugin_count").unsigned_integer(e.plugin_count);
                   },
                   [&](const E::ProcessKill& e) { w.key("success").boolean(e.success); },
                   [&](const E::TrayIconClicked&) {},
                   [&](const E::TrayMenuItemSelected& e) { write_text(w, "item", e.item); },
                   [&](const E::WindowClosedToTray&) {},
                   [&](const E::Shutdown&) {},
               },
               value);
}

Error shutdown_not_serializable() { return Error("the enum variant TelemetryEvent::Shutdown cannot be serialized"); }

} // namespace

std::string_view TelemetryEvent::wire_name() const
{
    // Indexed by value.index(), so the order must match the Variant's alternatives. The
    // static_assert checks only the count, not the order. The last, empty name belongs to
    // Shutdown.
    static constexpr std::string_view kNames[] = {
        "session_start",
        "session_end",
        "gpu_path",
        "tab_switch",
        "chart_mode_toggle",
        "filter_change",
        "panel_switch",
        "plugin_used",
        "heartbeat",
        "process_kill",
        "tray_icon_clicked",
        "tray_menu_item_selected",
        "window_closed_to_tray",
        "",
    };
    static_assert(std::size(kNames) == std::variant_size_v<Variant>);
    return kNames[value.index()];
}

Status write_timed_event(JsonWriter& writer, const TimedEvent& element)
{
    // The check comes before begin_object, so a failed element leaves the writer untouched.
    if (element.event.is<TelemetryEvent::Shutdown>()) return shutdown_not_serializable();
    writer.begin_object();
    writer.key("timestamp_ms").unsigned_integer(element.timestamp_ms);
    writer.key("event").string(element.event.wire_name());
    write_fields(writer, element.event.value);
    writer.end_object();
    return {};
}

Result<std::string> serialize_timed_event(const TimedEvent& element)
{
    JsonWriter writer;
    if (Status s = write_timed_event(writer, element); !s) return std::move(s).error();
    return writer.take();
}

Result<std::string> serialize_telemetry_batch(const TelemetryBatch& batch)
{
    JsonWriter writer;
    writer.begin_object();
    write_text(writer, "anonymous_id", batch.anonymous_id);
    writer.key("batch").begin_array();
    for (const TimedEvent& element : batch.batch)
        if (Status s = write_timed_event(writer, element); !s) return std::move(s).error();
    writer.end_array();
    writer.end_object();
    return writer.take();
}

} // namespace velto
