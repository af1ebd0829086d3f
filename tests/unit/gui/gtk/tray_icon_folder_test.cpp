#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.hpp"
#include "gtk/tray_icon_folder.hpp"

namespace velto::gui::gtk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velto::test::ScopedEnv;
using velto::test::TempDir;

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TrayIconFolder, PrivateFolderUnderTheRuntimeFolderKeepsTheLastTwoPicturesAndIsRemoved)
{
    const TempDir runtime;
    const ScopedEnv no_override(kTrayIconDirVariable, std::nullopt);
    const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    fs::path path;
    {
        auto folder = TrayIconFolder::create();
        ASSERT_TRUE(folder.ok()) << folder.error().full();
        path = folder->path();
        EXPECT_EQ(path.parent_path(), runtime.path());
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        std::vector<std::string> names;
        for (int i = 0; i < 4; ++i) {
            auto name = folder->add(render_cpu_chart({}));
            ASSERT_TRUE(name.ok()) << name.error().full();
            EXPECT_THAT(*name, StartsWith("velto-cpu-"));
            EXPECT_TRUE(std::find(names.begin(), names.end(), *name) == names.end()) << "a name used twice";
            names.push_back(*name);
        }
        std::vector<std::string> kept = {names[2] + ".png", names[3] + ".png"};
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(names_in(path), kept);
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TrayIconFolder, ChosenFolderIsMadeWhenMissingAndOnlyOurFilesAreRemoved)
{
    const TempDir base;
    {
        const ScopedEnv chosen(kTrayIconDirVariable, (base / "tray").string());
        {
            auto folder = TrayIconFolder::create();
            ASSERT_TRUE(folder.ok()) << folder.error().full();
            EXPECT_EQ(folder->path(), base / "tray");
            ASSERT_TRUE(folder->add(render_cpu_chart({})).ok());
        }
        EXPECT_FALSE(fs::exists(base / "tray"));
    }
    {
        base.write("shared/keep.txt", "not ours");
        const ScopedEnv chosen(kTrayIconDirVariable, (base / "shared").string());
        {
            auto folder = TrayIconFolder::create();
            ASSERT_TRUE(folder.ok()) << folder.error().full();
            ASSERT_TRUE(folder->add(render_cpu_chart({})).ok());
            EXPECT_EQ(names_in(base / "shared").size(), 2u);
        }
        EXPECT_EQ(names_in(base / "shared"), std::vector<std::string>{"keep.txt"});
    }
}

TEST(TrayIconFolder, AFolderThatCannotBeMadeIsAnError)
{
    const TempDir base;
    base.write("file", "x");
    for (const auto& chosen : {base / "file", base / "missing" / "tray"}) {
        const ScopedEnv env(kTrayIconDirVariable, chosen.string());
        auto folder = TrayIconFolder::create();
        ASSERT_FALSE(folder.ok());
        EXPECT_THAT(folder.error().message(), StartsWith("creating tray icon folder " + chosen.string() + ": "));
    }

    // An unusable runtime folder falls back to the temporary folder.
    const ScopedEnv no_override(kTrayIconDirVariable, std::nullopt);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", (base / "missing").string());
    const ScopedEnv temporary("TMPDIR", base.path().string());
    auto folder = TrayIconFolder::create();
    ASSERT_TRUE(folder.ok()) << folder.error().full();
    EXPECT_EQ(folder->path().parent_path(), base.path());
}

// A pid that named a process a moment ago and names none now.
pid_t ended_pid()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Picture folders that killed or crashed programs left behind are removed
// when a new one is made; folders of programs that still run, and anything
// that is not ours, stay.
TEST(TrayIconFolder, FoldersOfProgramsThatNoLongerRunAreSweptAtStart)
{
    const TempDir runtime;
    const ScopedEnv no_override(kTrayIconDirVariable, std::nullopt);
    const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    const std::string gone = std::to_string(ended_pid());
    const std::string alive = std::to_string(::getppid());

    struct Case {
        const char* folder;
        std::vector<std::string> files;
        bool kept;
    };
    const Case cases[] = {
        {"velto-tray-{gone}-a1b2c3", {"velto-cpu-{gone}-7.png", "velto-cpu-{gone}-8.png"}, false},
        {"velto-tray-{gone}-d4e5f6", {".velto-cpu-{gone}-3.part"}, false},
        {"velto-tray-{gone}-000000", {}, false},
        // Named without a pid: the pictures' names tell whose it is.
        {"velto-tray-Qx81Zp", {"velto-cpu-{gone}-11.png"}, false},
        {"velto-tray-{alive}-g7h8i9", {"velto-cpu-{alive}-2.png"}, true},
        {"velto-tray-Lm03Rt", {"velto-cpu-{alive}-5.png"}, true},
        {"velto-tray-NoPics", {}, true},
        {"velto-tray-{gone}-j0k1l2", {"velto-cpu-{gone}-1.png", "notes.txt"}, true},
        {"other-{gone}", {"velto-cpu-{gone}-1.png"}, true},
    };
    auto fill = [&](std::string text) {
        for (const auto& [key, value] :
             {std::pair{std::string("{gone}"), gone}, std::pair{std::string("{alive}"), alive}})
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        return text;
    };
    for (const Case& c : cases) {
        fs::create_directories(runtime / fill(c.folder));
        for (const auto& file : c.files) runtime.write(fill(c.folder) + "/" + fill(file), "png");
    }

    auto folder = TrayIconFolder::create();
    ASSERT_TRUE(folder.ok()) << folder.error().full();
    EXPECT_EQ(folder->path().filename().string().rfind("velto-tray-" + std::to_string(::getpid()) + "-", 0), 0u)
        << folder->path();
    for (const Case& c : cases) EXPECT_EQ(fs::exists(runtime / fill(c.folder)), c.kept) << fill(c.folder);
    EXPECT_EQ(names_in(runtime / fill("velto-tray-{gone}-j0k1l2")), std::vector<std::string>{"notes.txt"});
}

} // namespace
} // namespace velto::gui::gtk
