// Whole-file reads and atomic replacement against what a user's folder may
// hold: fifos, devices, huge files, links into other folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace velto {
namespace {

using platform::read_file;
using platform::write_file_atomically;

std::string error_of(const Result<std::string>& r)
{
    return r.ok() ? "<read " + std::to_string(r->size()) + " bytes>" : r.error().full();
}

TEST(ReadFile, ReadsOnlyRegularFilesAndNeverWaitsForAWriter)
{
    test::TempDir dir;
    const auto fifo = dir / "fifo.toml";
    ASSERT_TRUE(test::make_fifo(fifo));
    Result<std::string> from_fifo = Error("not called");
    EXPECT_TRUE(test::returns_within(fifo, [&] { from_fifo = read_file(fifo); })) << "blocked opening a fifo";
    EXPECT_EQ(error_of(from_fifo), "not a regular file");

    EXPECT_EQ(error_of(read_file("/dev/zero")), "not a regular file");
    EXPECT_EQ(error_of(read_file(dir.path())), "Is a directory (os error 21)");
    EXPECT_EQ(error_of(read_file(dir / "missing")), "No such file or directory (os error 2)");
}

TEST(ReadFile, RefusesFilesLargerThanTheCap)
{
    test::TempDir dir;
    const std::string at_cap(platform::kMaxWholeFileSize, '#');
    dir.write("at-cap.toml", at_cap);
    dir.write("over-cap.toml", at_cap + "\n");
    EXPECT_EQ(read_file(dir / "at-cap.toml").value(), at_cap);
    EXPECT_EQ(error_of(read_file(dir / "over-cap.toml")), "file is larger than 4 MiB");

    // Kernel files report no size; the cap holds while reading.
    EXPECT_EQ(error_of(read_file("/proc/self/maps", 16)), "file is larger than 16 bytes");
}

TEST(WriteFileAtomically, ReplacesTheTargetOfALinkAndKeepsItsMode)
{
    test::TempDir dir;
    // velto/settings.toml -> ../dotfiles/link.toml -> real.toml
    const auto real = dir.write("dotfiles/real.toml", "old\n");
    ::chmod(real.c_str(), 0600);
    std::filesystem::create_symlink("real.toml", dir / "dotfiles/link.toml");
    std::filesystem::create_directories(dir / "velto");
    const auto link = dir / "velto/settings.toml";
    std::filesystem::create_symlink("../dotfiles/link.toml", link);

    ASSERT_TRUE(write_file_atomically(link, "new\n").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dotfiles/link.toml"));
    EXPECT_EQ(test::read_text(real), "new\n");
    EXPECT_EQ(std::filesystem::status(real).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Nothing else appeared in either folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dotfiles"), {}), 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "velto"), {}), 1);

    // A link to a file not made yet: the file is made where the link points.
    std::filesystem::create_symlink("dotfiles/later.toml", dir / "dangling.toml");
    ASSERT_TRUE(write_file_atomically(dir / "dangling.toml", "made\n").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.toml"));
    EXPECT_EQ(test::read_text(dir / "dotfiles/later.toml"), "made\n");

    // Links that never end are an error, not a loop.
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    Status looped = write_file_atomically(dir / "loop-a", "x");
    ASSERT_FALSE(looped.ok());
    EXPECT_EQ(looped.error().message(), "Too many levels of symbolic links (os error 40)");
}

} // namespace
} // namespace velto
