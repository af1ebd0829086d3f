// Where the window comes back, and where the page's downloads go: rules every
// backend follows.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "platform/files.hpp"
#include "window/download_target.hpp"
#include "window/window_state.hpp"

namespace velto::gui {
namespace {

WindowState at(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
{
    WindowState s;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    return s;
}

TEST(RestoredState, ComesBackWhereItCanBeReachedAtLeastAtItsMinimumSize)
{
    // A 1920 x 1040 primary work area (a task bar below it) and a second
    // monitor to its right.
    const std::vector<ScreenArea> screens{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    const struct {
        const char* name;
        WindowState saved;
        WindowState restored;
    } cases[] = {
        {"on the primary monitor", at(100, 80, 1400, 850), at(100, 80, 1400, 850)},
        {"on the second monitor", at(2000, 100, 1000, 700), at(2000, 100, 1000, 700)},
        {"partly off, its title bar in reach", at(-1300, 500, 1400, 850), at(-1300, 500, 1400, 850)},
        {"on a monitor that is gone", at(3400, 200, 1400, 850), at(260, 95, 1400, 850)},
        {"above every screen", at(100, -2000, 1400, 850), at(260, 95, 1400, 850)},
        {"a sliver left on screen", at(1910, 1030, 1400, 850), at(260, 95, 1400, 850)},
        {"below the minimum size", at(100, 80, 300, 200), at(100, 80, 900, 600)},
        {"gone and larger than the primary", at(5000, 0, 2560, 1440), at(0, 0, 1920, 1040)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowState saved = c.saved;
        saved.visible = false; // saved while hidden in the tray: comes back shown anyway
        saved.maximized = true;
        WindowState expected = c.restored;
        expected.maximized = true;
        EXPECT_EQ(restored_state(saved, 900, 600, screens), expected);
    }
    // Nothing known of the screens: the place is kept.
    EXPECT_EQ(restored_state(at(9000, 9000, 1000, 700), 900, 600, {}), at(9000, 9000, 1000, 700));
}

TEST(DownloadTarget, MakesAMissingFolderAndNeverReplacesAFile)
{
    velto::test::TempDir root;
    const auto dir = root.path() / "new account" / "Downloads";
    const auto first = download_target(dir, "velto-snapshot-1.txt");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(first, dir / "velto-snapshot-1.txt");
    ASSERT_TRUE(platform::write_file_atomically(first, "x").ok());
    EXPECT_EQ(download_target(dir, "../velto-snapshot-1.txt"), dir / "velto-snapshot-1 (1).txt");
}

} // namespace
} // namespace velto::gui
