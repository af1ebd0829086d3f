#pragma once
// The bridge over the web view's message channel, which has no replies: the
// bridge script numbers each call, {"id":N,…}, and the program posts the
// answer back as {"id":N,"answer":"…"}; events go to the page on the same
// channel as {"event":"…","payload":"…"}. Answer and payload travel as JSON
// texts, as they do over a channel with replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::gui::win32 {

// The call's number, which the bridge script writes first: {"id":N,…}.
// Nothing when the message does not start so.
std::optional<std::uint64_t> call_number(std::string_view message);

// What the page gets for call `number`: the answer envelope's text.
std::string answer_message(std::uint64_t number, std::string_view envelope);

// What the page gets for one event.
std::string event_message(std::string_view event, std::string_view payload_json);

} // namespace velto::gui::win32
