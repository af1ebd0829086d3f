#include "bridge/command_args.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bridge/kill_target_reader.hpp"
#include "bridge/settings_reader.hpp"
#include "bridge/telemetry_event_reader.hpp"
#include "core/json_read.hpp"
#include "core/record.hpp"
#include "core/unicode.hpp"

namespace velto::gui {
namespace {

template <class T>
Result<T> read_plain(const Value& v)
{
    T out{};
    if (Status s = read_value(v, out); !s) return std::move(s).error();
    return out;
}

} // namespace

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason)
{
    return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

bool CommandArgs::has(std::string_view key) const
{
    return !bytes_ && record_.kind() == Value::Kind::Object && record_.find(key) != nullptr;
}

Result<const Value*> CommandArgs::lookup(std::string_view command, std::string_view key) const
{
    if (bytes_)
        return invalid_args(
            command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
    const Value* v = record_.kind() == Value::Kind::Object ? record_.find(key) : nullptr;
    if (!v) return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
    // Which of two values was meant cannot be told: refused, as every record is.
    const auto& members = record_.as_object();
    if (std::count_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; }) > 1)
        return invalid_args(command, key, fmt::format("duplicate field `{}`", key));
    return v;
}

Result<BridgeCall> read_bridge_call(std::string_view message, std::string_view token)
{
    if (message.size() > kLargestCallMessage)
        return Error(fmt::format("the message is {} bytes long; a call may have at most {}", message.size(),
                                 kLargestCallMessage));
    auto parsed = parse_json(message);
    if (!parsed) return Error("the message is not JSON: " + shortened(parsed.error().message(), 200));
    if (parsed->kind() != Value::Kind::Object)
        return Error("the message is not a call: " + shortened(parsed->describe(), 60) + " in place of a map");
    const Object& members = parsed->as_object();
    for (const char* key : {"token", "command", "args", "bytes"}) {
        if (std::count_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; }) > 1)
            return Error(fmt::format("the message is not a call: duplicate field `{}`", key));
    }
    const Value* sent_token = parsed->find("token");
    if (!sent_token || sent_token->kind() != Value::Kind::String || sent_token->as_string() != token)
        return Error("the call did not come from the page");
    const Value* command = parsed->find("command");
    if (!command || command->kind() != Value::Kind::String) return Error("the call names no command");
    const Value* record = parsed->find("args");
    return BridgeCall{command->as_string(), parsed->find("bytes")
                                                ? CommandArgs::bytes_payload()
                                                : CommandArgs::from_value(record ? *record : Value::object({}))};
}

Result<platform::ProcessIdentity> read_arg_kill_target(const Value& v) { return deserialize_kill_target_json(v); }
Result<std::vector<platform::ProcessIdentity>> read_arg_kill_targets(const Value& v)
{
    return deserialize_kill_targets_json(v);
}
Result<std::string> read_arg_text(const Value& v) { return read_plain<std::string>(v); }
Result<bool> read_arg_bool(const Value& v) { return read_plain<bool>(v); }
Result<std::vector<std::string>> read_arg_texts(const Value& v) { return read_plain<std::vector<std::string>>(v); }
Result<UserSettings> read_arg_settings(const Value& v) { return deserialize_user_settings_json(v); }
Result<TelemetryEvent> read_arg_event(const Value& v) { return deserialize_telemetry_event_json(v); }

} // namespace velto::gui
