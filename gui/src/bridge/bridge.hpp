#pragma once
// The page's way to the program and back: commands arrive as messages from
// the bridge script and go to the dispatcher; events go to the page through
// the bridge script's delivery function. The web view's side of it is the
// backend's PageChannel. Main thread only.

#include <functional>
#include <string>
#include <string_view>

#include "bridge/commands.hpp"

namespace velto::gui {

// What the bridge needs of the web view: implemented by each backend's
// window. Main thread only.
class PageChannel {
public:
    virtual ~PageChannel() = default;
    // The address the view shows now (empty before it shows anything).
    virtual std::string page_address() const = 0;
    // Calls the bridge script's delivery function, kBridgeDeliverFunction,
    // with the event's name and the payload's JSON text as two string
    // arguments. A page that does not listen (yet) drops it; failures are
    // logged at Debug and otherwise ignored.
    virtual void deliver(std::string_view event, std::string payload_json) = 0;
};

class Bridge {
public:
    // `page_origin` is the prefix every page address of ours starts with
    // ("velto://localhost/"): a call from a view showing anything else is refused.
    Bridge(CommandContext& commands, std::string global, std::string page_origin);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The view the page is shown in; before it is set every call is refused
    // and every event dropped.
    void connect(PageChannel* channel) { channel_ = channel; }

    // The script the backend puts into the page's top frame at document
    // start, before the page's own scripts (not into any other frame: no
    // other document may learn the token). It posts each call, as text, to
    // the script message handler kBridgeHandlerName.
    std::string user_script() const;

    // Delivers an event to the page's listeners.
    void emit(std::string_view event, std::string payload_json);

    // Handles one message from the page (the JSON text the bridge script
    // posts); `reply` receives the answer envelope's text once, from any
    // thread.
    void handle_message(std::string_view message, std::function<void(std::string)> reply);

private:
    CommandContext& commands_;
    std::string global_;
    std::string page_origin_;
    std::string token_;
    PageChannel* channel_ = nullptr;
};

// The text a call's promise receives: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string answer_envelope(const CommandAnswer& answer);

} // namespace velto::gui
