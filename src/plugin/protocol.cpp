/*
 * Turns a poll request into one JSON line and reads a plugin's reply line against strict record
 * schemas. Each record type's schema is built once, on first use, in a function-local static, and
 * rejects keys it does not list. The public read_value overloads wrap those schemas so that nested
 * and list fields (the manifest, panels, annotations, metrics) can be read through them.
 * parse_poll_response trims the line, parses it with a depth cap, then applies the response
 * schema; encode_poll_request writes the request side.
 */
#include "plugin/protocol.hpp"

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/record.hpp"
#include "core/unicode.hpp"

namespace velto {
namespace {

// Replies nest a handful of levels; anything far deeper is hostile or broken,
// and the cap keeps a reply from costing unbounded stack or memory.
constexpr std::size_t kReplyDepthLimit = 64;

void serialize_poll_process(JsonWriter& out, const PollProcess& process)
{
    out.begin_object();
    out.field("pid", process.pid);
    out.field("name", process.name);
    // The key is always written; an unknown VRAM size is sent as null rather than left out.
    out.key("vram_bytes");
    if (process.vram_bytes)
        out.unsigned_integer(*process.vram_bytes);
    else
        out.null();
    out.end_object();
}

template <class R>
Status read_record(const Value& v, R& out, const RecordSchema<R>& schema)
{
    // Reads into a fresh default record and assigns only on success, so a failed read leaves `out`
    // as it was.
    R record{};
    if (Status s = schema.read(v, record); !s) return s;
    out = std::move(record);
    return {};
}

const RecordSchema<PluginManifest>& manifest_schema()
{
    // The lambda runs once; later calls return the same schema, and C++ makes this first
    // initialisation thread-safe.
    static const RecordSchema<PluginManifest> schema = [] {
        RecordSchema<PluginManifest> s("struct PluginManifest");
        s.field("name", &PluginManifest::name, true)
            .field("version", &PluginManifest::version)
            .field("description", &PluginManifest::description)
            .field("author", &PluginManifest::author)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

const RecordSchema<PanelEntry>& panel_entry_schema()
{
    static const RecordSchema<PanelEntry> schema = [] {
        RecordSchema<PanelEntry> s("struct PanelEntry");
        s.field("key", &PanelEntry::key, true)
            .field("value", &PanelEntry::value, true)
            .field("style", &PanelEntry::style)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

const RecordSchema<Metric>& metric_schema()
{
    static const RecordSchema<Metric> schema = [] {
        RecordSchema<Metric> s("struct Metric");
        s.field("id", &Metric::id, true)
            .field("label", &Metric::label, true)
            .field("value", &Metric::value, true)
            .field("unit", &Metric::unit)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

const RecordSchema<ProcessAnnotation>& annotation_schema()
{
    static const RecordSchema<ProcessAnnotation> schema = [] {
        RecordSchema<ProcessAnnotation> s("struct ProcessAnnotation");
        // A custom reader, not a plain field, because the value's kind must be checked before
        // read_value converts it: 12.0 parses as a non-integer kind and fails here with a "u32"
        // type error.
        s.custom(
             "pid",
             [](const Value& v, ProcessAnnotation& a) {
                 // A whole number written as 12.0 is still not an integer.
                 if (v.kind() != Value::Kind::Integer && v.kind() != Value::Kind::Unsigned)
                     return Status(invalid_type(v, "u32"));
                 return read_value(v, a.pid);
             },
             true)
            .field("label", &ProcessAnnotation::label)
            .field("category", &ProcessAnnotation::category)
            .field("ai_state", &ProcessAnnotation::ai_state)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

} // namespace

// Record readers for nested values, found by read_value's list overload.
Status read_value(const Value& v, PluginManifest& out) { return read_record(v, out, manifest_schema()); }
Status read_value(const Value& v, PanelEntry& out) { return read_record(v, out, panel_entry_schema()); }
Status read_value(const Value& v, Metric& out) { return read_record(v, out, metric_schema()); }
Status read_value(const Value& v, ProcessAnnotation& out) { return read_record(v, out, annotation_schema()); }

namespace {

// Placed after the PanelEntry reader, as the response schema is placed after the Panel reader, so
// that the reader for each nested field is declared before the schema that uses it.
const RecordSchema<Panel>& panel_schema()
{
    static const RecordSchema<Panel> schema = [] {
        RecordSchema<Panel> s("struct Panel");
        s.field("id", &Panel::id, true)
            .field("label", &Panel::label, true)
            .field("content", &Panel::content)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

} // namespace

Status read_value(const Value& v, Panel& out) { return read_record(v, out, panel_schema()); }

namespace {

const RecordSchema<PollResponse>& response_schema()
{
    static const RecordSchema<PollResponse> schema = [] {
        RecordSchema<PollResponse> s("struct PollResponse");
        s.field("status", &PollResponse::status)
            .field("manifest", &PollResponse::manifest)
            .field("panels", &PollResponse::panels)
            .field("process_annotations", &PollResponse::process_annotations)
            .field("metrics", &PollResponse::metrics)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

} // namespace

std::string encode_poll_request(const PollRequest& request)
{
    JsonWriter out;
    out.begin_object();
    out.field("type", "poll");
    out.field("timestamp_ms", request.timestamp_ms);
    out.key("processes").begin_array();
    for (const PollProcess& process : request.processes) serialize_poll_process(out, process);
    out.end_array();
    out.end_object();
    // Compact JSON escapes any line feed inside a string, so the one appended here is the line's
    // only line end.
    std::string line = out.take();
    line += '\n';
    return line;
}

Result<PollResponse> parse_poll_response(std::string_view line)
{
    // The line end the reader leaves attached, "\n" or "\r\n", is trimmed before parsing; nesting
    // deeper than kReplyDepthLimit fails in the parser.
    auto value = parse_json(trim_white_space(line), kReplyDepthLimit);
    if (!value) return std::move(value).error();
    PollResponse response;
    // Syntax errors and schema errors both come back as the reader's own error, with no added
    // context.
    if (Status s = response_schema().read(*value, response); !s) return std::move(s).error();
    return response;
}

} // namespace velto
