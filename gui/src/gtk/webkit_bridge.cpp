#include "gtk/webkit_bridge.hpp"

#include <memory>

#include <webkit2/webkit2.h>

#include "bridge/bridge_script.hpp"
#include "core/log.hpp"
#include "gtk/main_loop.hpp"
#include "gtk/payload_variant.hpp"

namespace velto::gui::gtk {
namespace {

const log::Logger kLog("velto_gui");

// A script-message reply kept until its command answers, with the script
// context its message arrived in: the reply's value is serialized by the web
// view as a value of that context, so it must be made there (a value of any
// other context damages the engine's heap). GTK objects are touched on the
// main thread only.
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c)))
    {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    WebKitScriptMessageReply* reply;
    JSCContext* context;

    ~PendingReply()
    {
        post_to_main([reply = reply, context = context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void send(const std::string& text) const
    {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* bridge = static_cast<Bridge*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    std::string text;
    if (jsc_value_is_string(message)) {
        char* raw = jsc_value_to_string(message);
        text = raw;
        g_free(raw);
    }
    bridge->handle_message(text, [pending](std::string envelope) {
        post_to_main([pending, envelope = std::move(envelope)] { pending->send(envelope); });
    });
    return TRUE;
}

} // namespace

void attach_bridge(Bridge& bridge, WebKitUserContentManager* content)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName, nullptr);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                     G_CALLBACK(on_script_message), &bridge);
    // Top frame only: a frame of any other document never learns the token.
    WebKitUserScript* script =
        webkit_user_script_new(bridge.user_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void deliver_page_event(WebKitWebView* view, std::string_view event, std::string payload_json)
{
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "event", g_variant_new_string(std::string(event).c_str()));
    g_variant_dict_insert_value(&arguments, "payload", string_variant(std::move(payload_json)));
    // The call does not take the floating reference: held here and dropped
    // after it, or every event's payload (a whole snapshot) would stay behind.
    GVariant* arguments_variant = g_variant_ref_sink(g_variant_dict_end(&arguments));
    const std::string body = std::string(kBridgeDeliverFunction) + "(event, payload);";
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, arguments_variant, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(value);
            if (error) {
                kLog.debug("An event did not reach the page: {}", error->message);
                g_error_free(error);
            }
        },
        nullptr);
    g_variant_unref(arguments_variant);
}

} // namespace velto::gui::gtk
