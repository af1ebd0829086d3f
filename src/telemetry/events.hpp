#pragma once
// The telemetry vocabulary and its wire form: one compact JSON object per
// batch, each event flattened into its stamped element.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace velto {

class JsonWriter;

struct TelemetryEvent {
    struct SessionStart {
        std::string interface;
        std::string app_version;
        std::string os_version;
    };
    struct SessionEnd {
        std::uint64_t duration_secs = 0;
    };
    struct GpuPath {
        std::string path;
        std::uint64_t device_count = 0;
        std::vector<std::string> device_names;
    };
    struct TabSwitch {
        std::string tab;
    };
    struct ChartModeToggle {
        std::string mode;
    };
    struct FilterChange {
        std::string filter;
    };
    struct PanelSwitch {
        std::string panel;
    };
    struct PluginUsed {
        std::string plugin_name;
        std::string state;
    };
    struct Heartbeat {
        std::string current_tab;
        std::uint64_t process_count = 0;
        std::uint64_t plugin_count = 0;
    };
    struct ProcessKill {
        bool success = false;
    };
    struct TrayIconClicked {};
    struct TrayMenuItemSelected {
        std::string item;
    };
    struct WindowClosedToTray {};
    // Tells the worker to post what it holds and stop; never leaves the process.
    struct Shutdown {};

    using Variant = std::variant<SessionStart, SessionEnd, GpuPath, TabSwitch, ChartModeToggle, FilterChange,
                                 PanelSwitch, PluginUsed, Heartbeat, ProcessKill, TrayIconClicked, TrayMenuItemSelected,
                                 WindowClosedToTray, Shutdown>;

    // The requires clause keeps TelemetryEvent itself out, which the
    // forwarding-reference check does not see.
    // NOLINTBEGIN(bugprone-forwarding-reference-overload)
    template <class E>
    requires std::is_constructible_v<Variant, E&&> &&
        (!std::is_same_v<std::remove_cvref_t<E>, TelemetryEvent>)TelemetryEvent(E&& event)
        : value(std::forward<E>(event))
    {}
    // NOLINTEND(bugprone-forwarding-reference-overload)

    template <class E>
    bool is() const
    {
        return std::holds_alternative<E>(value);
    }

    // The name written under "event"; empty for Shutdown.
    std::string_view wire_name() const;

    Variant value;
};

// One element of a batch: the event as the worker received it.
struct TimedEvent {
    // Milliseconds since the Unix epoch at receipt; 0 before the epoch.
    std::uint64_t timestamp_ms = 0;
    TelemetryEvent event;
};

// The body of one post.
struct TelemetryBatch {
    std::string anonymous_id;
    std::vector<TimedEvent> batch;
};

// Writes one element into an open writer position. Shutdown has no wire form
// and fails without writing anything.
Status write_timed_event(JsonWriter& writer, const TimedEvent& element);

// One element alone, as compact JSON.
Result<std::string> serialize_timed_event(const TimedEvent& element);

// The whole body, compact, no trailing line break. Fails (producing no text)
// when any element is a Shutdown.
Result<std::string> serialize_telemetry_batch(const TelemetryBatch& batch);

} // namespace velto
