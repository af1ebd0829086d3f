#include "gtk/scheme_handler.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace velto::gui::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data)
{
    const auto* server = static_cast<const PageServer*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    SchemeAnswer answer = server->answer(method ? method : "GET", path ? path : "");

    const gsize size = answer.body.size();
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    const std::string reason(reason_phrase(answer.status));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response_headers(answer))
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

} // namespace

void register_page_scheme(WebKitWebContext* context, const PageServer& server)
{
    webkit_web_context_register_uri_scheme(context, kPageScheme, serve, const_cast<PageServer*>(&server), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          kPageScheme);
}

} // namespace velto::gui::gtk
