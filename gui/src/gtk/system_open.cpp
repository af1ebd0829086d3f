#include "gtk/system_open.hpp"

#include <gio/gio.h>

#include "platform/paths.hpp"

namespace velto::gui::gtk {

Status launch_uri(const std::string& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    Error e(error ? error->message : "no handler");
    g_clear_error(&error);
    return e;
}

Status launch_file(const std::filesystem::path& file, const std::string& fragment)
{
    // The handler is chosen for the file itself: an address with an anchor
    // names no file GIO could look at.
    GFile* gfile = g_file_new_for_path(file.c_str());
    GError* error = nullptr;
    GAppInfo* handler = g_file_query_default_handler(gfile, nullptr, &error);
    char* raw = g_file_get_uri(gfile);
    g_object_unref(gfile);
    std::string uri = raw;
    g_free(raw);
    if (!fragment.empty()) uri += "#" + fragment;
    if (handler != nullptr) {
        GList uris{uri.data(), nullptr, nullptr};
        if (g_app_info_launch_uris(handler, &uris, nullptr, &error)) {
            g_object_unref(handler);
            return {};
        }
        g_object_unref(handler);
    }
    Error e("no program opened " + file.string() + ": " + (error ? error->message : "no handler"));
    g_clear_error(&error);
    return e;
}

std::filesystem::path user_downloads_dir()
{
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    return platform::user_profile_dir().value_or(std::filesystem::path(g_get_home_dir())) / "Downloads";
}

} // namespace velto::gui::gtk
