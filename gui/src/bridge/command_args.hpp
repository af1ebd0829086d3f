#pragma once
// The argument record of one command call and the reading of its keys,
// with the error frame every command shares:
//   invalid args `<key>` for command `<command>`: <reason>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "core/error.hpp"
#include "core/value.hpp"
#include "platform/process_kill.hpp"
#include "telemetry/events.hpp"

namespace velto::gui {

class CommandArgs {
public:
    // The record as the page sent it (normally an object).
    static CommandArgs from_value(Value record) { return CommandArgs(std::move(record), false); }
    // A call whose payload was raw bytes: no key can be read from it.
    static CommandArgs bytes_payload() { return CommandArgs(Value::null(), true); }

    // Reads `key` for `command`; the first failing key decides the answer.
    template <class T>
    Result<T> get(std::string_view command, std::string_view key) const;
    // The same for a key the call may leave out (also a bytes payload has none).
    template <class T>
    Result<std::optional<T>> get_optional(std::string_view command, std::string_view key) const;
    // Whether the record has `key` at all, whatever its value.
    bool has(std::string_view key) const;

private:
    CommandArgs(Value record, bool bytes) : record_(std::move(record)), bytes_(bytes) {}

    // The value under `key`, or an error in the shared frame.
    Result<const Value*> lookup(std::string_view command, std::string_view key) const;

    Value record_;
    bool bytes_;
};

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// One call as the bridge script posts it: {"token":…,"command":…,"args":{…}}
// (or "bytes" in place of "args" for a raw payload).
struct BridgeCall {
    std::string command;
    CommandArgs args;
};

// Larger than any record a command takes (the settings file holds at most
// 4 MiB): a longer message is refused before it is parsed.
inline constexpr std::size_t kLargestCallMessage = std::size_t{8} * 1024 * 1024;

// The call in a message from the page whose run holds `token`, or why it is
// refused, with the cause ("the message is not JSON: …").
Result<BridgeCall> read_bridge_call(std::string_view message, std::string_view token);

// Readers of the argument types.
Result<platform::ProcessIdentity> read_arg_kill_target(const Value& v);
Result<std::vector<platform::ProcessIdentity>> read_arg_kill_targets(const Value& v);
Result<std::string> read_arg_text(const Value& v);
Result<bool> read_arg_bool(const Value& v);
Result<std::vector<std::string>> read_arg_texts(const Value& v);
Result<UserSettings> read_arg_settings(const Value& v);
Result<TelemetryEvent> read_arg_event(const Value& v);

template <class T>
Result<T> read_arg(const Value& v);
template <>
inline Result<platform::ProcessIdentity> read_arg(const Value& v)
{
    return read_arg_kill_target(v);
}
template <>
inline Result<std::vector<platform::ProcessIdentity>> read_arg(const Value& v)
{
    return read_arg_kill_targets(v);
}
template <>
inline Result<std::string> read_arg(const Value& v)
{
    return read_arg_text(v);
}
template <>
inline Result<bool> read_arg(const Value& v)
{
    return read_arg_bool(v);
}
template <>
inline Result<std::vector<std::string>> read_arg(const Value& v)
{
    return read_arg_texts(v);
}
template <>
inline Result<UserSettings> read_arg(const Value& v)
{
    return read_arg_settings(v);
}
template <>
inline Result<TelemetryEvent> read_arg(const Value& v)
{
    return read_arg_event(v);
}

template <class T>
Result<T> CommandArgs::get(std::string_view command, std::string_view key) const
{
    auto found = lookup(command, key);
    if (!found) return std::move(found).error();
    auto value = read_arg<T>(**found);
    if (!value) return invalid_args(command, key, value.error().message());
    return value;
}

template <class T>
Result<std::optional<T>> CommandArgs::get_optional(std::string_view command, std::string_view key) const
{
    if (bytes_ || record_.kind() != Value::Kind::Object || !record_.find(key)) return std::optional<T>();
    auto lookup_result = lookup(command, key);
    if (!lookup_result) return std::move(lookup_result).error();
    const Value* found = *lookup_result;
    auto value = read_arg<T>(*found);
    if (!value) return invalid_args(command, key, value.error().message());
    return std::optional<T>(std::move(value).value());
}

} // namespace velto::gui
