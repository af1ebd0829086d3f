// The user settings against what only a Linux user's folder holds: a fifo in
// the file's place, a link with permission bits, a read-only mount.
#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "support/fifo.hpp"
#include "support/read_only_folder.hpp"
#include "unit/config/settings_fixture.hpp"

namespace velto {
namespace {

using test::read_text;
using Settings = test::SettingsFixture;

TEST_F(Settings, AFifoInTheFilesPlaceGivesTheDefaults)
{
    std::filesystem::create_directories(file().parent_path());
    ASSERT_TRUE(test::make_fifo(file()));
    UserSettings from_fifo;
    from_fifo.chart_tab = "unset";
    EXPECT_TRUE(test::returns_within(file(), [&] { from_fifo = load_user_settings(); }));
    EXPECT_EQ(from_fifo.chart_tab, "cpu");
    EXPECT_EQ(info_lines().back(), "Using default settings: reading " + file().string());
}

TEST_F(Settings, SaveWritesThroughALinkAndKeepsThePermissions)
{
    const auto kept = home.write("dotfiles/velto-settings.toml", "");
    std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::create_symlink(kept, file());

    UserSettings s;
    s.chart_tab = "gpu";
    ASSERT_TRUE(save_user_settings(s).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(load_user_settings().chart_tab, "gpu");
    EXPECT_EQ(std::filesystem::status(kept).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A folder nothing can be written to: the error names the cause. Root
// ignores permission bits, so there the folder is a read-only mount in a
// child process of its own.
TEST_F(Settings, ASaveThatCannotWriteNamesTheCause)
{
    ASSERT_TRUE(save_user_settings(UserSettings{}).ok());
    const std::string before = read_text(file());
    // With the lock file of an earlier save, and without one (none can be made there either).
    for (const bool lock_file : {true, false}) {
        if (!lock_file) std::filesystem::remove(file().string() + ".lock");
        auto outcome = test::in_read_only_folder(file().parent_path(), [] {
            UserSettings changed;
            changed.chart_tab = "gpu";
            Status s = save_user_settings(changed);
            return s.ok() ? std::string("saved") : s.error().full();
        });
        if (!outcome) GTEST_SKIP() << "no read-only folder can be made here";
        const std::string writing = "writing " + file().string() + ": ";
        EXPECT_TRUE(outcome->starts_with(writing + "Read-only file system") ||
                    outcome->starts_with(writing + "Permission denied"))
            << *outcome;
        EXPECT_EQ(read_text(file()), before);
    }
}

} // namespace
} // namespace velto
