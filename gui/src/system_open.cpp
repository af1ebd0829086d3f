#include "system_open.hpp"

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

Status open_file(const std::filesystem::path& file)
{
    if (!platform::path_exists(file)) return Error("cannot open " + file.string() + ": the file does not exist");
    GFile* gfile = g_file_new_for_path(file.c_str());
    char* uri = g_file_get_uri(gfile);
    Status s = launch_default_for_uri(uri);
    g_free(uri);
    g_object_unref(gfile);
    return s;
}

} // namespace velto::gui
