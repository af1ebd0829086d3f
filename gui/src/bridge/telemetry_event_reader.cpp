#include "bridge/telemetry_event_reader.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/record.hpp"

namespace velto::gui {
namespace {

using E = TelemetryEvent;
using Variant = TelemetryEvent::Variant;

// The machine word of this build is 64 bits; its errors call it "usize".
Status read_usize(const Value& v, std::uint64_t& out)
{
    if (v.kind() == Value::Kind::Integer) {
        if (v.as_integer() < 0) return invalid_value(v, "usize");
        out = static_cast<std::uint64_t>(v.as_integer());
        return {};
    }
    if (v.kind() == Value::Kind::Unsigned) {
        out = v.as_unsigned();
        return {};
    }
    return invalid_type(v, "usize");
}

struct FieldRule {
    std::string_view name;
    Status (*read)(const Value&, Variant&);
};

// The tag of each shape is the name the writer gives its event
// (TelemetryEvent::wire_name), so the two cannot drift apart.
struct EventShape {
    std::string_view record;
    std::vector<FieldRule> fields;
    Variant (*make)();

    std::string_view tag() const { return TelemetryEvent(make()).wire_name(); }
};

// Every event the page may send: all but Shutdown.
constexpr std::size_t kShapeCount = std::variant_size_v<Variant> - 1;

// In variant order: the order of the "unknown variant" list too.
const std::array<EventShape, kShapeCount>& event_shapes()
{
    static const std::array<EventShape, kShapeCount> shapes = {{
        {"SessionStart",
         {{"interface",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::SessionStart>(e).interface); }},
          {"app_version",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::SessionStart>(e).app_version); }},
          {"os_version",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::SessionStart>(e).os_version); }}},
         [] { return Variant(E::SessionStart{}); }},
        {"SessionEnd",
         {{"duration_secs",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::SessionEnd>(e).duration_secs); }}},
         [] { return Variant(E::SessionEnd{}); }},
        {"GpuPath",
         {{"path", [](const Value& v, Variant& e) { return read_value(v, std::get<E::GpuPath>(e).path); }},
          {"device_count",
           [](const Value& v, Variant& e) { return read_usize(v, std::get<E::GpuPath>(e).device_count); }},
          {"device_names",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::GpuPath>(e).device_names); }}},
         [] { return Variant(E::GpuPath{}); }},
        {"TabSwitch",
         {{"tab", [](const Value& v, Variant& e) { return read_value(v, std::get<E::TabSwitch>(e).tab); }}},
         [] { return Variant(E::TabSwitch{}); }},
        {"ChartModeToggle",
         {{"mode", [](const Value& v, Variant& e) { return read_value(v, std::get<E::ChartModeToggle>(e).mode); }}},
         [] { return Variant(E::ChartModeToggle{}); }},
        {"FilterChange",
         {{"filter", [](const Value& v, Variant& e) { return read_value(v, std::get<E::FilterChange>(e).filter); }}},
         [] { return Variant(E::FilterChange{}); }},
        {"PanelSwitch",
         {{"panel", [](const Value& v, Variant& e) { return read_value(v, std::get<E::PanelSwitch>(e).panel); }}},
         [] { return Variant(E::PanelSwitch{}); }},
        {"PluginUsed",
         {{"plugin_name",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::PluginUsed>(e).plugin_name); }},
          {"state", [](const Value& v, Variant& e) { return read_value(v, std::get<E::PluginUsed>(e).state); }}},
         [] { return Variant(E::PluginUsed{}); }},
        {"Heartbeat",
         {{"current_tab",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::Heartbeat>(e).current_tab); }},
          {"process_count",
           [](const Value& v, Variant& e) { return read_usize(v, std::get<E::Heartbeat>(e).process_count); }},
          {"plugin_count",
           [](const Value& v, Variant& e) { return read_usize(v, std::get<E::Heartbeat>(e).plugin_count); }}},
         [] { return Variant(E::Heartbeat{}); }},
        {"ProcessKill",
         {{"success", [](const Value& v, Variant& e) { return read_value(v, std::get<E::ProcessKill>(e).success); }}},
         [] { return Variant(E::ProcessKill{}); }},
        {"TrayIconClicked", {}, [] { return Variant(E::TrayIconClicked{}); }},
        {"TrayMenuItemSelected",
         {{"item",
           [](const Value& v, Variant& e) { return read_value(v, std::get<E::TrayMenuItemSelected>(e).item); }}},
         [] { return Variant(E::TrayMenuItemSelected{}); }},
        {"WindowClosedToTray", {}, [] { return Variant(E::WindowClosedToTray{}); }},
    }};
    return shapes;
}

std::string elements(std::size_t n) { return n == 1 ? "1 element" : fmt::format("{} elements", n); }

Result<TelemetryEvent> read_object(const Object& members)
{
    std::optional<std::size_t> tag;
    std::vector<const std::pair<std::string, Value>*> kept;
    for (const auto& member : members) {
        if (member.first != "event") {
            kept.push_back(&member);
            continue;
        }
        if (tag) return Error("duplicate field `event`");
        auto index = visit_telemetry_event_tag(member.second);
        if (!index) return std::move(index).error();
        tag = *index;
    }
    if (!tag) return Error("missing field `event`");

    const EventShape& shape = event_shapes()[*tag];
    Variant event = shape.make();
    std::vector<bool> seen(shape.fields.size(), false);
    for (const auto* member : kept) {
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            if (shape.fields[i].name != member->first) continue;
            if (seen[i]) return Error(fmt::format("duplicate field `{}`", shape.fields[i].name));
            seen[i] = true;
            if (Status s = shape.fields[i].read(member->second, event); !s) return std::move(s).error();
            break;
        }
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (!seen[i]) return Error(fmt::format("missing field `{}`", shape.fields[i].name));
    return TelemetryEvent(std::move(event));
}

Result<TelemetryEvent> read_array(const Array& items)
{
    if (items.empty()) return Error("missing field `event`");
    auto tag = visit_telemetry_event_tag(items.front());
    if (!tag) return std::move(tag).error();

    const EventShape& shape = event_shapes()[*tag];
    const std::size_t present = items.size() - 1;
    const std::size_t wanted = shape.fields.size();
    Variant event = shape.make();
    if (wanted == 0) {
        if (present > 0) return Error(fmt::format("invalid length {}, expected 0 elements in sequence", present));
        return TelemetryEvent(std::move(event));
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        if (i >= present)
            return Error(fmt::format("invalid length {}, expected struct variant TelemetryEvent::{} with {}", present,
                                     shape.record, elements(wanted)));
        if (Status s = shape.fields[i].read(items[i + 1], event); !s) return std::move(s).error();
    }
    if (present > wanted)
        return Error(fmt::format("invalid length {}, expected {} in sequence", present, elements(wanted)));
    return TelemetryEvent(std::move(event));
}

} // namespace

Result<std::size_t> visit_telemetry_event_tag(const Value& tag)
{
    if (tag.kind() != Value::Kind::String) return invalid_type(tag, "variant identifier");
    const auto& shapes = event_shapes();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].tag() == tag.as_string()) return i;
    std::string known;
    for (const EventShape& shape : shapes) known += fmt::format("{}`{}`", known.empty() ? "" : ", ", shape.tag());
    return Error(fmt::format("unknown variant `{}`, expected one of {}", tag.as_string(), known));
}

Result<TelemetryEvent> deserialize_telemetry_event_json(const Value& value)
{
    if (value.kind() == Value::Kind::Object) return read_object(value.as_object());
    if (value.kind() == Value::Kind::Array) return read_array(value.as_array());
    return invalid_type(value, "internally tagged enum TelemetryEvent");
}

} // namespace velto::gui
