#pragma once
// The bridge on WebKitGTK: the script message handler with replies that
// brings the page's calls to the Bridge, the bridge script as a user script,
// and events delivered by calling the script's delivery function.

#include <string>
#include <string_view>

#include "bridge/bridge.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace velto::gui::gtk {

// Registers the message handler and the bridge script on the view's content
// manager (before the view loads anything). Main thread.
void attach_bridge(Bridge& bridge, WebKitUserContentManager* content);

// Calls the bridge script's delivery function in the view with the event and
// its payload; failures are logged at Debug. Main thread.
void deliver_page_event(WebKitWebView* view, std::string_view event, std::string payload_json);

} // namespace velto::gui::gtk
