// The user settings against what only a Linux user's folder holds: a fifo in
// the file's place, a link with permission bits, a read-only mount, a link
// that points nowhere, a file size the system refuses, a full disk.
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "support/child_step.hpp"
#include "support/fifo.hpp"
#include "support/full_folder.hpp"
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

// The folder is a link to nothing: the system says only "File exists".
TEST_F(Settings, AFolderThatIsALinkToNothingIsNamedAsSuch)
{
    std::filesystem::create_symlink(home.path() / "gone", home.path() / "velto");
    Status s = save_user_settings(UserSettings{});
    ASSERT_FALSE(s.ok());
    const std::string folder = (home.path() / "velto").string();
    EXPECT_EQ(s.error().full(), "creating " + folder + ": " + folder + " is a symbolic link to " +
                                    (home.path() / "gone").string() + ", which does not exist");
}

// Runs a step in a child process whose files may not grow past `limit`
// bytes, the way a full disk stops a write; the text it returned.
std::optional<std::string> with_file_size_limit(rlim_t limit, const std::function<std::string()>& step)
{
    return test::run_step_in_child(
        [limit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{limit, limit};
            return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        },
        step);
}

// No copy of an unreadable file can be made: the save says so, leaves the
// file as it is and no part of a copy behind.
TEST_F(Settings, AnUnreadableFileNoCopyCanBeMadeOfIsLeftAsItIs)
{
    const std::string content = "telemetry_prompted = true\n" + std::string(5 << 20, '#') + "\n";
    home.write("velto/settings.toml", content);
    auto outcome = with_file_size_limit(64 * 1024, [] {
        UserSettings s;
        s.telemetry_prompted = true;
        Status saved = save_user_settings(s, SettingsKeys().set(*settings_key_index("telemetry_prompted")));
        return saved.ok() ? std::string("saved") : saved.error().full();
    });
    ASSERT_TRUE(outcome.has_value());
    // The system's words for the refused write vary (too large, input/output error).
    const std::string told = "writing " + file().string() +
                             ": the file could not be read, and no copy of it could be made; it is left as it is: "
                             "copying it to settings.toml.bad: ";
    EXPECT_TRUE(outcome->starts_with(told) && outcome->size() > told.size()) << *outcome;
    EXPECT_EQ(read_text(file()), content);
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad"));
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad.part"));
}

// The disk fills while the copy of an unreadable file is made: the save
// names the cause in the system's words, and nothing but the file is left.
TEST_F(Settings, AFullDiskWhileKeepingTheBadFileIsToldAsSuch)
{
    std::filesystem::create_directories(file().parent_path());
    auto outcome = test::in_full_folder(file().parent_path(), 64 * 1024, [&] {
        const std::string content = "= not settings\n" + std::string(40 * 1024, '#') + "\n";
        home.write("velto/settings.toml", content);
        UserSettings s;
        s.telemetry_prompted = true;
        Status saved = save_user_settings(s, SettingsKeys().set(*settings_key_index("telemetry_prompted")));
        std::string told = saved.ok() ? std::string("saved") : saved.error().full();
        if (read_text(file()) != content) told += " (the file changed)";
        for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
            if (entry.path() != file() && entry.path().string() != file().string() + ".lock")
                told += " (left " + entry.path().filename().string() + ")";
        return told;
    });
    if (!outcome) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(*outcome, "writing " + file().string() +
                            ": the file could not be read, and no copy of it could be made; it is left as it is: "
                            "copying it to settings.toml.bad: No space left on device (os error 28)");
}
} // namespace
} // namespace velto
