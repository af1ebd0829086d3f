#include "win32/channel_messages.hpp"

#include <charconv>

#include "core/json_write.hpp"

namespace velto::gui::win32 {

std::optional<std::uint64_t> call_number(std::string_view message)
{
    // Read from the message's start only: the whole text (up to the largest
    // call) is parsed once, by the bridge.
    constexpr std::string_view kStart = R"({"id":)";
    if (!message.starts_with(kStart)) return std::nullopt;
    message.remove_prefix(kStart.size());
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(message.data(), message.data() + message.size(), number);
    if (error != std::errc() || end == message.data() || end == message.data() + message.size() ||
        (*end != ',' && *end != '}'))
        return std::nullopt;
    // "01" is no number the script writes.
    if (message.front() == '0' && end - message.data() > 1) return std::nullopt;
    return number;
}

std::string answer_message(std::uint64_t number, std::string_view envelope)
{
    std::string message = R"({"id":)" + std::to_string(number) + R"(,"answer":)";
    append_json_string(message, envelope);
    message += '}';
    return message;
}

std::string event_message(std::string_view event, std::string_view payload_json)
{
    std::string message = R"({"event":)";
    append_json_string(message, event);
    message += R"(,"payload":)";
    append_json_string(message, payload_json);
    message += '}';
    return message;
}

} // namespace velto::gui::win32
