#pragma once
// The script the program puts into the page before the page's own scripts
// (gui/frontend/bridge.js, built into the program): it defines
// window.<global> with invoke(command, args) and listen(event, handler), over
// one script message handler with replies.

#include <string>
#include <string_view>

namespace velto::gui {

// The script message handler's name.
inline constexpr const char* kBridgeHandlerName = "velto";
// The page-side function the program calls to deliver an event.
inline constexpr const char* kBridgeDeliverFunction = "__veltoDeliver";

// `token` is this run's secret: a message without it (from a frame the
// script was not put into) is refused.
std::string bridge_user_script(std::string_view global, std::string_view token);

// A fresh token from the system's random source (32 hex digits).
std::string new_bridge_token();

} // namespace velto::gui
