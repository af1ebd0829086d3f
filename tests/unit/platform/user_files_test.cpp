// Whole files, file stamps, the file lock and the per-user folders, as both
// systems must behave: the same promises on Linux and on Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

#include "config/settings.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_stamp.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "support/os_errors.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using platform::file_stamp;
using platform::path_exists;
using platform::read_file;
using platform::write_file_atomically;

// Folds a read result into one string so that success and failure compare in a single EXPECT_EQ; a
// success shows as its byte count, so a test that expected an error prints how much was read
// instead.
std::string read_error_of(const Result<std::string>& r)
{
    return r.ok() ? "<read " + std::to_string(r->size()) + " bytes>" : r.error().full();
}

// Counts a folder's direct entries by walking its iterator to the end; the tests use it to check
// that an atomic write leaves only the files it was asked for.
std::ptrdiff_t entries(const fs::path& folder) { return std::distance(fs::directory_iterator(folder), {}); }

TEST(ReadFile, ReadsUpToTheCapAndNamesWhyNot)
{
    test::TempDir dir;
    // A file of exactly kMaxWholeFileSize bytes is read whole, while the one-byte-longer copy (the
    // added newline) must fail with the size error.
    const std::string at_cap(platform::kMaxWholeFileSize, '#');
    dir.write("at-cap.toml", at_cap);
    dir.write("over-cap.toml", at_cap + "\n");
    EXPECT_EQ(read_file(dir / "at-cap.toml").value(), at_cap);

    // Each case pairs a path with the full error text read_file must give; the texts for a missing
    // file and for a directory come from test helpers, not from literals.
    const struct {
        fs::path path;
        std::string error;
    } cases[] = {
        {dir / "over-cap.toml", "file is larger than 4 MiB"},
        {dir / "missing.toml", test::missing_file_error()},
        {dir.path(), test::is_a_directory_error()},
    };
    // Streaming the path names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(read_error_of(read_file(c.path)), c.error) << c.path;
}

TEST(WriteFileAtomically, ReplacesWholeFilesUnderAnyName)
{
    test::TempDir dir;
    // The folder and file names carry non-ASCII characters, one of them (𝄞) outside the Basic
    // Multilingual Plane, so every step of the write must carry such names through.
    const fs::path folder = dir.path() / fs::path(u8"Välto €");
    fs::create_directories(folder);
    const std::u8string names[] = {u8"settings.toml", u8"設定.toml", u8"ünïcødé 𝄞.toml"};
    for (const auto& name : names) {
        const fs::path file = folder / fs::path(name);
        ASSERT_TRUE(write_file_atomically(file, "first\n").ok());
        const auto first = file_stamp(file);
        ASSERT_TRUE(first.has_value());
        // "first\n" is 6 bytes; the stamp's size reflects the content just written.
        EXPECT_EQ(first->size, 6u);

        // The second write replaces an existing file; its content is longer (15 bytes against 6),
        // so the stamp's size alone already tells the two writes apart.
        ASSERT_TRUE(write_file_atomically(file, "second, longer\n").ok()) << "over an existing file";
        EXPECT_EQ(read_file(file).value(), "second, longer\n");
        EXPECT_TRUE(path_exists(file));
        const auto second = file_stamp(file);
        ASSERT_TRUE(second.has_value());
        EXPECT_NE(*second, *first);
        EXPECT_EQ(second->size, 15u);
    }
    // Three names, each written twice, must leave exactly three entries in the folder.
    EXPECT_EQ(entries(folder), 3) << "no temporary file left behind";
    EXPECT_FALSE(path_exists(folder / "missing.toml"));
    // A missing file has no stamp: file_stamp gives an empty optional.
    EXPECT_FALSE(file_stamp(folder / "missing.toml").has_value());
}

TEST(WriteFileAtomically, LeavesAFolderWhereAFileIsExpected)
{
    test::TempDir dir;
    // A directory, with a child so that it is not empty, sits where the file would go.
    const fs::path folder = dir / "settings.toml";
    fs::create_directories(folder / "inner");
    // The write must fail rather than replace the folder; afterwards the folder and its child
    // remain and the folder is still the only entry.
    EXPECT_FALSE(write_file_atomically(folder, "x").ok());
    EXPECT_TRUE(fs::is_directory(folder / "inner"));
    EXPECT_EQ(entries(dir.path()), 1) << "no temporary file left behind";
}

TEST(FileLock, HoldsOffASecondHolderUntilReleased)
{
    test::TempDir dir;
    // A folder (the plugin registry's) and a lock file beside a file (the
    // settings'), missing until the first lock makes it.
    for (const fs::path& path : {dir.path(), dir / "settings.toml.lock"}) {
        // Held in an optional so that the first lock can be released at a chosen moment with
        // reset().
        std::optional<platform::FileLock> first;
        {
            auto acquired = platform::FileLock::acquire(path);
            ASSERT_TRUE(acquired.ok()) << acquired.error().full();
            first.emplace(std::move(acquired).value());
        }
        // Held, the folder still takes files: the registry is rewritten under it.
        EXPECT_TRUE(write_file_atomically(dir / "plugins.toml", "[[plugins]]\n").ok());

        std::atomic<bool> second_held{false};
        // Without a timeout argument, acquire waits; the second thread stays blocked while the
        // first lock is held and returns once it is released.
        std::thread second([&] { second_held = platform::FileLock::acquire(path).ok(); });
        // The pause gives the second thread time to reach acquire; had it succeeded within it, the
        // lock would not have excluded the second holder.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(second_held) << path;
        // Destroying the first lock releases it, which lets the waiting thread take it before join
        // returns.
        first.reset();
        second.join();
        EXPECT_TRUE(second_held) << path;
    }
    // The lock file is created by acquire and is not deleted on release.
    EXPECT_TRUE(path_exists(dir / "settings.toml.lock")) << "made by the lock and kept";
}

// A wait with an end: given up while another holder keeps the lock, with
// an error that says so; taken at once when it is free.
TEST(FileLock, ABoundedWaitGivesUpOnAHeldLockAndSaysSo)
{
    test::TempDir dir;
    const fs::path path = dir / "settings.toml.lock";
    std::optional<platform::FileLock> first;
    {
        auto acquired = platform::FileLock::acquire(path);
        ASSERT_TRUE(acquired.ok()) << acquired.error().full();
        first.emplace(std::move(acquired).value());
    }
    // With a 100 ms bound on a held lock, acquire fails, and the error's full text equals
    // kLockHeldElsewhere exactly.
    auto refused = platform::FileLock::acquire(path, std::chrono::milliseconds(100));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full(), platform::kLockHeldElsewhere);
    first.reset();
    // A zero bound still makes one attempt, which succeeds on a free lock.
    auto taken = platform::FileLock::acquire(path, std::chrono::milliseconds(0));
    EXPECT_TRUE(taken.ok()) << taken.error().full();
}

TEST(UserFolders, SettingsGoWhereTheRoamingFolderIsPointed)
{
    test::TempDir home;
    const fs::path roaming = home / "roaming";
    // With both variables set, the folder functions return their values unchanged, and
    // settings_path builds velto/settings.toml under the roaming folder.
    test::ScopedEnv pointed(test::kRoamingFolderVariable, roaming.string());
    test::ScopedEnv profile(test::kProfileFolderVariable, home.path().string());
    EXPECT_EQ(platform::roaming_app_data_dir(), roaming);
    EXPECT_EQ(platform::user_profile_dir(), home.path());
    EXPECT_EQ(settings_path(), roaming / "velto" / "settings.toml");
}

#ifdef _WIN32
TEST(UserFolders, KnownFoldersWithoutTheOverride)
{
    // Passing nullopt removes the variables, so the folders are the ones the system reports.
    test::ScopedEnv roaming(test::kRoamingFolderVariable, std::nullopt);
    test::ScopedEnv profile(test::kProfileFolderVariable, std::nullopt);
    test::ScopedEnv local("VELTO_LOCAL_APP_DATA_DIR", std::nullopt);
    for (const auto& folder :
         {platform::roaming_app_data_dir(), platform::user_profile_dir(), platform::user_state_dir()}) {
        // Each folder resolves to an absolute path of an existing directory.
        ASSERT_TRUE(folder.has_value());
        EXPECT_TRUE(folder->is_absolute()) << *folder;
        EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
    }
    EXPECT_NE(platform::roaming_app_data_dir(), platform::user_profile_dir());

    // A value that is no absolute path: the folder cannot be resolved.
    test::UnresolvedUserFolders unresolved;
    // Unresolved, both folders are nullopt, and settings_path falls back to a path relative to the
    // current folder.
    EXPECT_EQ(platform::roaming_app_data_dir(), std::nullopt);
    EXPECT_EQ(platform::user_profile_dir(), std::nullopt);
    EXPECT_EQ(settings_path(), fs::path(".") / "velto" / "settings.toml");
}
#endif

} // namespace
} // namespace velto
