#pragma once
// A telemetry event sent through track_event: the same shape the telemetry
// client writes, the tag under "event" beside the event's fields, or an
// array with the tag first and the fields in order. The worker's internal
// stop message has no tag and cannot be read.

#include <cstddef>

#include "core/error.hpp"
#include "core/value.hpp"
#include "telemetry/events.hpp"

namespace velto::gui {

// The variant number (0 to 12) of a tag value.
Result<std::size_t> visit_telemetry_event_tag(const Value& tag);

Result<TelemetryEvent> deserialize_telemetry_event_json(const Value& value);

} // namespace velto::gui
