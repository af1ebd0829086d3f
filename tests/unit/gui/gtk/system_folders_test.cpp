// The user's folders as GLib names them on Linux.
#include <gtest/gtest.h>

#include <glib.h>

#include <fstream>

#include "gtk/system_open.hpp"
#include "support/temp_dir.hpp"

namespace velto::gui::gtk {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(GtkFolders, DownloadsAreTheXdgDownloadFolder)
{
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    std::filesystem::create_directories(home.path() / "config");

    std::ofstream(home.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(user_downloads_dir(), home.path() / "Fetched");
    g_reload_user_special_dirs_cache();
}

} // namespace
} // namespace velto::gui::gtk
