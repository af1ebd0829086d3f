#include "shared/downloads.hpp"

#include <glib.h>

#include "platform/paths.hpp"

namespace velto::gui {

std::filesystem::path downloads_dir()
{
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    return platform::user_profile_dir().value_or(std::filesystem::path(g_get_home_dir())) / "Downloads";
}

} // namespace velto::gui
