#include "bridge/kill_target_reader.hpp"

#include <charconv>
#include <string>
#include <utility>

#include "core/record.hpp"

namespace velto::gui {
namespace {

using platform::ProcessIdentity;

constexpr std::string_view kStartTimeText = "a start time in decimal digits";

Status read_start_time(const Value& v, std::uint64_t& out)
{
    if (v.kind() != Value::Kind::String) return invalid_type(v, kStartTimeText);
    const std::string& text = v.as_string();
    const char* end = text.data() + text.size();
    // from_chars alone would take a leading minus sign.
    const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    if (!digits_only || error != std::errc() || stop != end) return invalid_value(v, kStartTimeText);
    return {};
}

// A field's reader whose error names its key.
template <class Read>
RecordSchema<ProcessIdentity>::FieldReader naming(std::string key, Read read)
{
    return [key = std::move(key), read](const Value& v, ProcessIdentity& target) -> Status {
        if (Status s = read(v, target); !s) return Error("key `" + key + "`: " + s.error().message());
        return {};
    };
}

const RecordSchema<ProcessIdentity>& kill_target_schema()
{
    static const RecordSchema<ProcessIdentity> schema = [] {
        RecordSchema<ProcessIdentity> r("a process (pid, name and start time)", false);
        r.custom("pid", naming("pid", [](const Value& v, ProcessIdentity& t) { return read_value(v, t.pid); }), true)
            .custom("name", naming("name", [](const Value& v, ProcessIdentity& t) { return read_value(v, t.name); }),
                    true)
            .custom("start_time",
                    naming("start_time",
                           [](const Value& v, ProcessIdentity& t) { return read_start_time(v, t.start_time); }),
                    true);
        return r;
    }();
    return schema;
}

} // namespace

Result<ProcessIdentity> deserialize_kill_target_json(const Value& value)
{
    ProcessIdentity target;
    if (Status s = kill_target_schema().read(value, target); !s) return std::move(s).error();
    return target;
}

Result<std::vector<ProcessIdentity>> deserialize_kill_targets_json(const Value& value)
{
    if (value.kind() != Value::Kind::Array) return invalid_type(value, "a sequence");
    std::vector<ProcessIdentity> targets;
    targets.reserve(value.as_array().size());
    for (const Value& element : value.as_array()) {
        auto target = deserialize_kill_target_json(element);
        if (!target) return Error("element " + std::to_string(targets.size()) + ": " + target.error().message());
        targets.push_back(std::move(target).value());
    }
    return targets;
}

} // namespace velto::gui
