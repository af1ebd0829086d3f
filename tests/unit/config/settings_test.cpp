#include <set>

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "core/log.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace velto {
namespace {

using test::read_text;
using test::ScopedEnv;
using test::TempDir;

TEST(AnonymousId, IsARandomVersion4Uuid)
{
    auto well_formed = [](const std::string& id) {
        if (id.size() != 36) return false;
        for (std::size_t i = 0; i < id.size(); ++i) {
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen != (id[i] == '-')) return false;
            if (!hyphen && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
        }
        return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_anonymous_id();
        EXPECT_TRUE(well_formed(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

class Settings : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
    log::ScopedCapture logs;

    std::filesystem::path file() const { return home.path() / "velto/settings.toml"; }
    std::vector<std::string> info_lines() const { return logs.texts("velto::settings", log::Level::Info); }
};

TEST_F(Settings, PathIsInThePerUserFolder) { EXPECT_EQ(settings_path(), file()); }

TEST_F(Settings, DefaultsWriteExactlySixteenLinesAndReadBack)
{
    UserSettings defaults = default_user_settings();
    ASSERT_TRUE(save_user_settings(defaults).ok());
    const std::string expected = "chart_tab = \"cpu\"\n"
                                 "chart_mode = \"default\"\n"
                                 "sort_column = \"memory\"\n"
                                 "sort_ascending = false\n"
                                 "category_filter = \"all\"\n"
                                 "split_pct = 58\n"
                                 "refresh_ms = 500\n"
                                 "anonymous_id = \"" +
                                 defaults.anonymous_id +
                                 "\"\n"
                                 "telemetry_prompted = false\n"
                                 "telemetry_enabled = false\n"
                                 "enable_tray = true\n"
                                 "close_to_tray = true\n"
                                 "start_in_tray = false\n"
                                 "tray_show_text = true\n"
                                 "tray_display_mode = \"chart+text\"\n"
                                 "check_updates_on_startup = false\n";
    EXPECT_EQ(read_text(file()), expected);
    EXPECT_EQ(load_user_settings(), defaults);
    EXPECT_EQ(info_lines(), std::vector<std::string>{"Settings saved to " + file().string()});
}

TEST_F(Settings, EveryValueRoundTrips)
{
    UserSettings s;
    s.chart_tab = "gpu";
    s.chart_mode = "quote\" back\\slash \t tab \x01 del\x7f é";
    s.sort_ascending = true;
    s.split_pct = 65535;
    s.refresh_ms = 9223372036854775807ull;
    s.anonymous_id = "not-a-uuid";
    s.telemetry_prompted = true;
    s.tray_display_mode = "";
    s.check_updates_on_startup = true;
    ASSERT_TRUE(save_user_settings(s).ok());
    EXPECT_EQ(load_user_settings(), s);
}

TEST_F(Settings, MissingKeysTakeDefaultsAndAFreshId)
{
    home.write("velto/settings.toml", "telemetry_prompted = true\nChart_Tab = \"gpu\"\n");
    UserSettings a = load_user_settings();
    UserSettings b = load_user_settings();
    EXPECT_TRUE(a.telemetry_prompted);
    EXPECT_EQ(a.chart_tab, "cpu");
    EXPECT_EQ(a.tray_display_mode, "chart+text");
    EXPECT_NE(a.anonymous_id, b.anonymous_id);
    EXPECT_TRUE(info_lines().empty());

    home.write("velto/settings.toml", "");
    EXPECT_EQ(load_user_settings().split_pct, 58);
    EXPECT_TRUE(info_lines().empty());
}

TEST_F(Settings, OneBadValueFallsBackToAllDefaults)
{
    const char* bad[] = {
        "split_pct = 70000", "split_pct = -1", "refresh_ms = -5", "split_pct = \"58\"",
        "chart_tab = 1", "sort_ascending = \"no\"", "refresh_ms = 1.0", "chart_tab = { a = 1 }",
        "chart_tab = \"a\"\nchart_tab = \"b\"", "not toml at all",
    };
    const std::string id = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
    for (const char* line : bad) {
        home.write("velto/settings.toml",
                   "anonymous_id = \"" + id + "\"\ntelemetry_prompted = true\n" + line + "\n");
        UserSettings s = load_user_settings();
        EXPECT_FALSE(s.telemetry_prompted) << line;
        EXPECT_NE(s.anonymous_id, id) << line;
        EXPECT_EQ(info_lines().back(), "Using default settings: parsing " + file().string()) << line;
    }
}

TEST_F(Settings, MissingFileIsReadErrorAndNeverCreated)
{
    UserSettings s = load_user_settings();
    EXPECT_EQ(s.chart_tab, "cpu");
    EXPECT_EQ(info_lines(), std::vector<std::string>{"Using default settings: reading " + file().string()});
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// Whatever stands in the file's place, loading ends promptly with the defaults.
TEST_F(Settings, FifoHugeOrDeeplyNestedFileGivesTheDefaults)
{
    std::filesystem::create_directories(file().parent_path());
    ASSERT_TRUE(test::make_fifo(file()));
    UserSettings from_fifo;
    from_fifo.chart_tab = "unset";
    EXPECT_TRUE(test::returns_within(file(), [&] { from_fifo = load_user_settings(); }));
    EXPECT_EQ(from_fifo.chart_tab, "cpu");
    EXPECT_EQ(info_lines().back(), "Using default settings: reading " + file().string());
    std::filesystem::remove(file());

    home.write("velto/settings.toml", "telemetry_prompted = true\n" + std::string(5 << 20, '#') + "\n");
    EXPECT_FALSE(load_user_settings().telemetry_prompted);
    EXPECT_EQ(info_lines().back(), "Using default settings: reading " + file().string());

    std::string deep = "telemetry_prompted = true\nchart_tab";
    for (int i = 0; i < 20000; ++i) deep += ".a";
    home.write("velto/settings.toml", deep + " = 1\n");
    EXPECT_FALSE(load_user_settings().telemetry_prompted);
    EXPECT_EQ(info_lines().back(), "Using default settings: parsing " + file().string());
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

TEST_F(Settings, SaveErrors)
{
    // Out of range for a TOML integer: nothing written, the old file stays.
    ASSERT_TRUE(save_user_settings(UserSettings{}).ok());
    const std::string before = read_text(file());
    UserSettings huge;
    huge.refresh_ms = 9223372036854775808ull;
    Status s = save_user_settings(huge);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "serializing settings");
    EXPECT_EQ(read_text(file()), before);

    // The folder cannot be created because a file stands in its way.
    TempDir other;
    other.write("velto", "a file, not a folder");
    ScopedEnv blocked("XDG_CONFIG_HOME", other.path().string());
    Status c = save_user_settings(UserSettings{});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), "creating " + (other.path() / "velto").string());

    // The target is a folder: the rename cannot replace it.
    TempDir third;
    std::filesystem::create_directories(third.path() / "velto/settings.toml");
    ScopedEnv folder("XDG_CONFIG_HOME", third.path().string());
    Status w = save_user_settings(UserSettings{});
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message(), "writing " + (third.path() / "velto/settings.toml").string());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(third.path() / "velto"), {}), 1);
}

TEST_F(Settings, UnresolvableFolderUsesTheCurrentFolder)
{
    TempDir cwd;
    test::ScopedCwd in(cwd.path());
    ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(settings_path(), std::filesystem::path("./velto/settings.toml"));
    ASSERT_TRUE(save_user_settings(UserSettings{}).ok());
    EXPECT_TRUE(std::filesystem::exists(cwd.path() / "velto/settings.toml"));
}

} // namespace
} // namespace velto
