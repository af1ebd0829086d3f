/*
 * Opens web, mail or phone links and local files through GIO's default handlers. A refused address
 * or a failed launch becomes an Error that names the target.
 */
#include "window/system_open.hpp"

#include <gio/gio.h>

#include "platform/files.hpp"

namespace velto::gui {
namespace {

Status launch_default_for_uri(const char* uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
    Error e(error ? error->message : "no handler");
    g_clear_error(&error);
    return e;
}

} // namespace

Status open_link(const LinkRule& rule, const std::string& url)
{
    if (!rule.allows(url)) return Error("not allowed to open " + url + ": it is no web, mail or phone address");
    return launch_default_for_uri(url.c_str());
}

Status open_file(const std::filesystem::path& file, const std::string& fragment)
{
    if (!platform::path_exists(file)) return Error("cannot open " + file.string() + ": the file does not exist");
    // The handler is chosen for the file itself: an address with an anchor
    // names no file GIO could look at.
    GFile* gfile = g_file_new_for_path(file.c_str());
    GError* error = nullptr;
    GAppInfo* handler = g_file_query_default_handler(gfile, nullptr, &error);
    char* raw = g_file_get_uri(gfile);
    g_object_unref(gfile);
    std::string uri = raw;
    g_free(raw);
    // The fragment is added only to the address passed to the handler, after the handler was
    // chosen from the file alone.
    if (!fragment.empty()) uri += "#" + fragment;
    if (handler != nullptr) {
        // A one-node GList built on the stack and pointing into uri's buffer, which outlives the
        // launch call; nothing is freed through it.
        GList uris{uri.data(), nullptr, nullptr};
        if (g_app_info_launch_uris(handler, &uris, nullptr, &error)) {
            g_object_unref(handler);
            return {};
        }
        g_object_unref(handler);
    }
    // Reached both when the handler query failed and when the launch failed; error holds whichever
    // GError was set, else "no handler" is used.
    Error e("no program opened " + file.string() + ": " + (error ? error->message : "no handler"));
    g_clear_error(&error);
    return e;
}

} // namespace velto::gui
