#pragma once
// The page's way to the program and back: commands arrive as script
// messages with replies and go to the dispatcher; events go to the page by
// calling the bridge script's delivery function. Main thread only.

#include <string>
#include <string_view>

#include "bridge/commands.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace velto::gui {

class Bridge {
public:
    // `page_origin` is the prefix every page address of ours starts with
    // ("velto://localhost/"): a call from a view showing anything else is refused.
    Bridge(CommandContext& commands, std::string global, std::string page_origin);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Registers the message handler and the bridge script on the view's
    // content manager (before the view loads anything).
    void attach(WebKitUserContentManager* content, WebKitWebView* view);

    // Delivers an event to the page's listeners; a page that does not
    // listen (yet) drops it. Failures are ignored.
    void emit(std::string_view event, std::string payload_json);

    // Handles one message from the page (the JSON text the bridge script
    // posts); `reply` receives the answer envelope's text.
    void handle_message(std::string_view message, std::function<void(std::string)> reply);

private:
    CommandContext& commands_;
    std::string global_;
    std::string page_origin_;
    std::string token_;
    WebKitWebView* view_ = nullptr;
};

// The text a call's promise receives: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string answer_envelope(const CommandAnswer& answer);

} // namespace velto::gui
