#include "bridge/command_args.hpp"

#include <fmt/format.h>

#include "bridge/settings_reader.hpp"
#include "bridge/telemetry_event_reader.hpp"
#include "core/record.hpp"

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

Result<const Value*> CommandArgs::lookup(std::string_view command, std::string_view key) const
{
    if (bytes_)
        return invalid_args(
            command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
    const Value* v = record_.kind() == Value::Kind::Object ? record_.find(key) : nullptr;
    if (!v) return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
    return v;
}

Result<std::uint32_t> read_arg_pid(const Value& v) { return read_plain<std::uint32_t>(v); }
Result<std::vector<std::uint32_t>> read_arg_pids(const Value& v) { return read_plain<std::vector<std::uint32_t>>(v); }
Result<std::string> read_arg_text(const Value& v) { return read_plain<std::string>(v); }
Result<bool> read_arg_bool(const Value& v) { return read_plain<bool>(v); }
Result<std::vector<std::string>> read_arg_texts(const Value& v) { return read_plain<std::vector<std::string>>(v); }
Result<UserSettings> read_arg_settings(const Value& v) { return deserialize_user_settings_json(v); }
Result<TelemetryEvent> read_arg_event(const Value& v) { return deserialize_telemetry_event_json(v); }

} // namespace velto::gui
