#include <atomic>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "core/json_read.hpp"
#include "core/log.hpp"
#include "support/temp_dir.hpp"
#include "unit/config/settings_fixture.hpp"
#include "support/user_folders.hpp"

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

using Settings = test::SettingsFixture;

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

TEST(SettingsJson, DefaultsAreOneObjectInFileOrder)
{
    const UserSettings defaults = default_user_settings();
    EXPECT_EQ(settings_to_json(defaults),
              R"({"chart_tab":"cpu","chart_mode":"default","sort_column":"memory","sort_ascending":false,)"
              R"("category_filter":"all","split_pct":58,"refresh_ms":500,"anonymous_id":")" +
                  defaults.anonymous_id +
                  R"(","telemetry_prompted":false,"telemetry_enabled":false,"enable_tray":true,)"
                  R"("close_to_tray":true,"start_in_tray":false,"tray_show_text":true,)"
                  R"("tray_display_mode":"chart+text","check_updates_on_startup":false})");
}

// Converts to any member's type: braces with N of these build the record only
// when it has at least N members.
struct AnyMember {
    template <class T>
    operator T() const; // NOLINT(google-explicit-constructor): declared only, for the count below
};

template <std::size_t... I>
constexpr bool builds_from(std::index_sequence<I...>)
{
    return requires { UserSettings{(static_cast<void>(I), AnyMember{})...}; };
}

// How many members the record has.
template <std::size_t N = 0>
constexpr std::size_t member_count()
{
    if constexpr (builds_from(std::make_index_sequence<N + 1>{}))
        return member_count<N + 1>();
    else
        return N;
}

// A member left out of the table would be neither read nor written.
static_assert(member_count() == kUserSettingsKeyCount, "every member of UserSettings needs its row in kSettingsKeys");

// Each key changed alone, in turn: it is the one key the comparison finds,
// the TOML text and the JSON object both carry it back, and nothing else
// moves.
TEST(SettingsKeysTable, EachKeyChangedAloneIsFoundWrittenAndReadInBothFormats)
{
    const UserSettings defaults = default_user_settings();
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i) {
        const SettingsKey& key = kSettingsKeys[i];
        SCOPED_TRACE(std::string(key.name));
        EXPECT_EQ(settings_key_index(key.name), i);

        UserSettings changed = defaults;
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(changed.*member)>;
                // The tray's mode keeps a text it has no choice for, but tells it: a mode it knows.
                if constexpr (std::is_same_v<T, std::string>)
                    changed.*member = !key.choices.empty()              ? std::string(key.choices.back())
                                      : key.name == "tray_display_mode" ? std::string(kTrayDisplayModeChoices[2])
                                                                        : "other text";
                else if constexpr (std::is_same_v<T, bool>)
                    changed.*member = !(changed.*member);
                else
                    changed.*member = static_cast<T>(changed.*member + 1);
            },
            key.member);
        ASSERT_NE(changed, defaults);
        EXPECT_EQ(changed_settings_keys(defaults, changed), SettingsKeys().set(i));

        auto toml = settings_to_toml(changed);
        ASSERT_TRUE(toml.ok());
        const SettingsReading reading = read_user_settings_text(*toml);
        EXPECT_EQ(reading.settings, changed);
        EXPECT_EQ(reading.read, kAllSettingsKeys);
        EXPECT_TRUE(reading.faults.empty());

        auto json = parse_json(settings_to_json(changed));
        ASSERT_TRUE(json.ok());
        UserSettings from_json = default_user_settings();
        ASSERT_TRUE(read_user_settings(*json, from_json).ok());
        EXPECT_EQ(from_json, changed);
    }
}

TEST_F(Settings, EveryValueRoundTrips)
{
    UserSettings s;
    s.chart_tab = "gpu";
    s.chart_mode = "horizon";
    s.sort_ascending = true;
    s.split_pct = 65535;
    s.refresh_ms = 9223372036854775807ull;
    s.anonymous_id = "not-a-uuid";
    s.telemetry_prompted = true;
    s.tray_display_mode = "quote\" back\\slash \t tab \x01 del\x7f é";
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

// One broken line or value costs its own key only; the others, the consent
// and the anonymous id above all, are read.
TEST_F(Settings, ABrokenKeyCostsOnlyItself)
{
    struct Case {
        std::string line;
        const char* fault;
        bool kept = true; // its lines stay as written (a key that is a table has none of its own)
    };
    const Case cases[] = {
        {"split_pct = 99999", "split_pct (invalid value: integer `99999`, expected u16)"},
        {"split_pct = -1", "split_pct (invalid value: integer `-1`, expected u16)"},
        {"split_pct = \"58\"", "split_pct (invalid type: string \"58\", expected u16)"},
        {"refresh_ms = -5", "refresh_ms (invalid value: integer `-5`, expected u64)"},
        {"refresh_ms = 1.0", "refresh_ms (invalid type: floating point `1.0`, expected u64)"},
        {"sort_ascending = \"no\"", "sort_ascending (invalid type: string \"no\", expected a boolean)"},
        {"category_filter = { a = 1 }", "category_filter (invalid type: map, expected a string)", false},
        // Not TOML as a whole: read line by line.
        {"sort_column = cpu", "sort_column (line 4 is not valid TOML)"},
        {"category_filter = \"dev\"\ncategory_filter = \"ai\"", "category_filter (given twice)"},
        {"chart_mode" +
             [] {
                 std::string deep;
                 for (int i = 0; i < 20000; ++i) deep += ".a";
                 return deep;
             }() +
             " = 1",
         "chart_mode (line 4 is not valid TOML)"},
    };
    const std::string id = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
    const UserSettings defaults;
    for (const auto& c : cases) {
        home.write("velto/settings.toml",
                   "anonymous_id = \"" + id + "\"\ntelemetry_prompted = true\nchart_tab = \"gpu\"\n" + c.line + "\n");
        LoadedSettings loaded = load_user_settings_noticed();
        const UserSettings& s = loaded.settings;
        EXPECT_TRUE(s.telemetry_prompted) << c.line;
        EXPECT_EQ(s.anonymous_id, id) << c.line;
        EXPECT_EQ(s.chart_tab, "gpu") << c.line;
        // The broken key reads as its default, like every key not in the file.
        EXPECT_EQ(changed_settings_keys(defaults, s), SettingsKeys().set(0).set(7).set(8)) << c.line;
        ASSERT_TRUE(loaded.notice.has_value()) << c.line;
        const std::string kept = "; their lines stay as written, and a save that changes one of them keeps the "
                                 "file as settings.toml.bad first";
        EXPECT_EQ(*loaded.notice, "Some settings in " + file().string() +
                                      " could not be read and take their defaults: " + c.fault + (c.kept ? kept : ""));
    }
}

// A text no choice has reads as the default choice, and the notice names it.
TEST_F(Settings, UnknownChoicesReadAsTheDefaultChoice)
{
    struct Case {
        const char* line;
        std::string UserSettings::*member;
        const char* read;
        const char* fault = nullptr;
    };
    const Case cases[] = {
        {"category_filter = \"nonsense\"", &UserSettings::category_filter, "all",
         "category_filter (\"nonsense\" is not one of all, ai, dev, watch)"},
        {"chart_tab = \"banana\"", &UserSettings::chart_tab, "cpu",
         "chart_tab (\"banana\" is not one of cpu, gpu, mem, net, disk)"},
        {"sort_column = \"colour\"", &UserSettings::sort_column, "memory",
         "sort_column (\"colour\" is not one of memory, mem, name, pid, cpu, vram)"},
        {"chart_mode = \"CANDLE\"", &UserSettings::chart_mode, "default",
         "chart_mode (\"CANDLE\" is not one of default, horizon)"},
        {"chart_tab = \"\"", &UserSettings::chart_tab, "cpu",
         "chart_tab (\"\" is not one of cpu, gpu, mem, net, disk)"},
        {"chart_tab = \"\\u001b[2J\"", &UserSettings::chart_tab, "cpu",
         "chart_tab (\"\\u001b[2J\" is not one of cpu, gpu, mem, net, disk)"},
        // Kept, for tray_show_text to decide, but told.
        {"tray_display_mode = \"fancy\"", &UserSettings::tray_display_mode, "fancy",
         "tray_display_mode (\"fancy\" is not one of chart, chart+text, text; tray_show_text decides)"},
        {"tray_display_mode = \"text\"", &UserSettings::tray_display_mode, "text"},
        // Every choice either program writes is kept.
        {"sort_column = \"mem\"", &UserSettings::sort_column, "mem"},
        {"sort_column = \"vram\"", &UserSettings::sort_column, "vram"},
        {"chart_tab = \"disk\"", &UserSettings::chart_tab, "disk"},
        {"category_filter = \"watch\"", &UserSettings::category_filter, "watch"},
        {"chart_mode = \"horizon\"", &UserSettings::chart_mode, "horizon"},
    };
    for (const auto& c : cases) {
        home.write("velto/settings.toml", std::string(c.line) + "\ntelemetry_prompted = true\n");
        LoadedSettings loaded = load_user_settings_noticed();
        EXPECT_EQ(loaded.settings.*c.member, c.read) << c.line;
        EXPECT_TRUE(loaded.settings.telemetry_prompted) << c.line;
        if (c.fault)
            EXPECT_EQ(loaded.notice,
                      "Some settings in " + file().string() + " could not be read and take their defaults: " + c.fault);
        else
            EXPECT_FALSE(loaded.notice.has_value()) << c.line;
    }
}

// The consent answer after a file that read only in part writes the answer,
// not the defaults over the user's other choices and id, and keeps the lines
// it could not read as the user wrote them.
TEST_F(Settings, AConsentAnswerAfterABrokenKeyKeepsTheRest)
{
    const std::string id = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
    const std::string broken = "sort_column = cpu\nsplit_pct = 99999\n";
    const std::string written = "chart_tab = \"net\"\n" + broken + "anonymous_id = \"" + id +
                                "\"\nenable_tray = false\ntelemetry_prompted = maybe\n";
    home.write("velto/settings.toml", written);
    UserSettings s = load_user_settings();
    ASSERT_FALSE(s.telemetry_prompted);
    s.telemetry_prompted = true;
    s.telemetry_enabled = true;
    ASSERT_TRUE(
        save_user_settings(
            s,
            SettingsKeys().set(*settings_key_index("telemetry_prompted")).set(*settings_key_index("telemetry_enabled")))
            .ok());

    EXPECT_NE(read_text(file()).find(broken), std::string::npos) << read_text(file());
    LoadedSettings again = load_user_settings_noticed();
    ASSERT_TRUE(again.notice.has_value());
    EXPECT_NE(again.notice->find("take their defaults: sort_column (line 2 is not valid TOML), split_pct (invalid "
                                 "value: integer `99999`, expected u16);"),
              std::string::npos)
        << *again.notice;
    EXPECT_EQ(again.settings.chart_tab, "net");
    EXPECT_EQ(again.settings.anonymous_id, id);
    EXPECT_FALSE(again.settings.enable_tray);
    EXPECT_TRUE(again.settings.telemetry_prompted && again.settings.telemetry_enabled);
    EXPECT_EQ(again.settings.sort_column, "memory");
    EXPECT_EQ(again.settings.split_pct, 58);
    // The answer took the place of the line that could not be read.
    EXPECT_EQ(read_text(file().string() + ".bad"), written);
}

// Nothing readable: the defaults and a notice, and the old file is kept
// beside the new one before the save replaces it.
TEST_F(Settings, AFileNothingCanBeReadFromIsKeptAsBad)
{
    const std::string cases[] = {
        "not toml at all",
        "note = \"caf\xe9\"\nother = \"x\xff\"",
        "[[[",
        "telemetry_prompted = true\n" + std::string(5 << 20, '#') + "\n",
    };
    for (const std::string& content : cases) {
        home.write("velto/settings.toml", content);
        std::filesystem::remove(file().string() + ".bad");
        LoadedSettings loaded = load_user_settings_noticed();
        const std::string where = content.substr(0, 40);
        EXPECT_FALSE(loaded.settings.telemetry_prompted) << where;
        ASSERT_TRUE(loaded.notice.has_value()) << where;
        EXPECT_TRUE(loaded.notice->starts_with(file().string() + " could not be read: ")) << *loaded.notice;
        EXPECT_TRUE(
            loaded.notice->ends_with("; defaults in use, and the next save keeps the file as settings.toml.bad"))
            << *loaded.notice;

        UserSettings answered = loaded.settings;
        answered.telemetry_prompted = true;
        ASSERT_TRUE(save_user_settings(answered, SettingsKeys().set(*settings_key_index("telemetry_prompted"))).ok());
        EXPECT_EQ(read_text(file().string() + ".bad"), content) << where;
        LoadedSettings saved = load_user_settings_noticed();
        EXPECT_TRUE(saved.settings.telemetry_prompted) << where;
        EXPECT_EQ(saved.settings.anonymous_id, answered.anonymous_id) << where;
        EXPECT_FALSE(saved.notice.has_value()) << where;
    }
}

TEST_F(Settings, TheNoticeNeverRepeatsAHugeValue)
{
    home.write("velto/settings.toml", "telemetry_prompted = true\nsplit_pct = \"" + std::string(3 << 20, '9') + "\"\n");
    LoadedSettings loaded = load_user_settings_noticed();
    EXPECT_TRUE(loaded.settings.telemetry_prompted);
    ASSERT_TRUE(loaded.notice.has_value());
    // The notice names the file twice; the value is 3 MiB.
    EXPECT_LT(loaded.notice->size(), 1000u);
    EXPECT_NE(loaded.notice->find("split_pct (invalid type: string \"999"), std::string::npos) << *loaded.notice;
}

TEST_F(Settings, MissingFileIsReadErrorAndNeverCreated)
{
    UserSettings s = load_user_settings();
    EXPECT_EQ(s.chart_tab, "cpu");
    EXPECT_EQ(info_lines(), std::vector<std::string>{"Using default settings: reading " + file().string()});
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// Whatever stands in the file's place, loading ends promptly with the defaults
// (a fifo: settings_on_linux_test.cpp).
TEST_F(Settings, HugeOrUnparsableFileGivesTheDefaults)
{
    home.write("velto/settings.toml", "telemetry_prompted = true\n" + std::string(5 << 20, '#') + "\n");
    EXPECT_FALSE(load_user_settings().telemetry_prompted);
    EXPECT_EQ(info_lines().back(), "Using default settings: reading " + file().string());

    home.write("velto/settings.toml", "[[[\n");
    EXPECT_EQ(load_user_settings().chart_tab, "cpu");
    EXPECT_EQ(info_lines().back(), "Using default settings: parsing " + file().string());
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
    ScopedEnv blocked(test::kRoamingFolderVariable, other.path().string());
    Status c = save_user_settings(UserSettings{});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), "creating " + (other.path() / "velto").string());

    // The target is a folder: the rename cannot replace it.
    TempDir third;
    std::filesystem::create_directories(third.path() / "velto" / "settings.toml");
    ScopedEnv folder(test::kRoamingFolderVariable, third.path().string());
    Status w = save_user_settings(UserSettings{});
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message(), "writing " + (third.path() / "velto" / "settings.toml").string());
    // No temporary file is left behind, and nothing is kept of a folder.
    for (const auto& entry : std::filesystem::directory_iterator(third.path() / "velto"))
        EXPECT_TRUE(entry.path().filename() == "settings.toml" || entry.path().filename() == "settings.toml.lock")
            << entry.path();
}

// Two programs share the file: each save writes the keys its program changed
// in this run and keeps the rest as the file holds them then.
TEST_F(Settings, ASaveKeepsWhatTheOtherProgramChanged)
{
    home.write("velto/settings.toml", "telemetry_prompted = true\ntelemetry_enabled = true\nsplit_pct = 80\n");
    const UserSettings desktop_loaded = load_user_settings();
    const UserSettings terminal_loaded = load_user_settings();
    const SettingsKeys consent =
        SettingsKeys().set(*settings_key_index("telemetry_prompted")).set(*settings_key_index("telemetry_enabled"));

    // The desktop window opts out; the terminal program, started before,
    // quits later with its own chart tab and the consent it loaded.
    UserSettings desktop = desktop_loaded;
    desktop.telemetry_enabled = false;
    ASSERT_TRUE(save_user_settings(desktop, consent).ok());
    UserSettings terminal = terminal_loaded;
    terminal.chart_tab = "gpu";
    ASSERT_TRUE(save_user_settings(terminal, changed_settings_keys(terminal_loaded, terminal)).ok());

    const UserSettings file_now = load_user_settings();
    EXPECT_FALSE(file_now.telemetry_enabled);
    EXPECT_EQ(file_now.chart_tab, "gpu");
    EXPECT_EQ(file_now.split_pct, 80);
    EXPECT_EQ(file_now.anonymous_id, desktop_loaded.anonymous_id);

    // A choice made again counts even when it equals what was loaded.
    desktop.telemetry_enabled = true;
    ASSERT_TRUE(save_user_settings(desktop, consent).ok());
    EXPECT_TRUE(load_user_settings().telemetry_enabled);
    EXPECT_EQ(load_user_settings().chart_tab, "gpu");
}

// Saves at the same moment, each changing a key of its own: the file ends
// whole, with every change.
TEST_F(Settings, SavesAtOnceAllLand)
{
    const char* tabs[] = {"gpu", "mem", "net", "disk"};
    for (int round = 0; round < 20; ++round) {
        home.write("velto/settings.toml", "telemetry_prompted = true\n");
        const UserSettings loaded = load_user_settings();
        std::vector<std::thread> savers;
        std::atomic<int> failed = 0;
        for (int i = 0; i < 4; ++i) {
            savers.emplace_back([&, i] {
                UserSettings mine = loaded;
                // Each saver changes one key of its own.
                switch (i) {
                case 0: mine.chart_tab = tabs[round % 4]; break;
                case 1: mine.split_pct = static_cast<std::uint16_t>(30 + round); break;
                case 2: mine.close_to_tray = false; break;
                default: mine.telemetry_enabled = true; break;
                }
                if (!save_user_settings(mine, changed_settings_keys(loaded, mine)).ok()) ++failed;
            });
        }
        for (auto& t : savers) t.join();
        ASSERT_EQ(failed, 0);
        LoadedSettings now = load_user_settings_noticed();
        ASSERT_FALSE(now.notice.has_value()) << *now.notice;
        EXPECT_EQ(now.settings.chart_tab, tabs[round % 4]) << round;
        EXPECT_EQ(now.settings.split_pct, 30 + round) << round;
        EXPECT_FALSE(now.settings.close_to_tray) << round;
        EXPECT_TRUE(now.settings.telemetry_enabled && now.settings.telemetry_prompted) << round;
    }
}

// What the load would refuse is never written.
TEST_F(Settings, ARecordTooLargeForTheFileIsRefused)
{
    ASSERT_TRUE(save_user_settings(UserSettings{}).ok());
    const std::string before = read_text(file());
    UserSettings huge;
    huge.chart_tab = std::string(5 << 20, 'x');
    Status s = save_user_settings(huge);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "serializing settings: chart_tab is 5242880 bytes long; the settings file may hold at "
                                "most 4 MiB");
    EXPECT_EQ(read_text(file()), before);
    for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
        EXPECT_TRUE(entry.path().filename() == "settings.toml" || entry.path().filename() == "settings.toml.lock")
            << entry.path();
}

TEST_F(Settings, UnresolvableFolderUsesTheCurrentFolder)
{
    TempDir cwd;
    test::ScopedCwd in(cwd.path());
    test::UnresolvedUserFolders unresolved_folders;
    EXPECT_EQ(settings_path(), std::filesystem::path("./velto/settings.toml"));
    ASSERT_TRUE(save_user_settings(UserSettings{}).ok());
    EXPECT_TRUE(std::filesystem::exists(cwd.path() / "velto" / "settings.toml"));
}

// A line opening with a bracket that is no table header is one broken line.
// The keys of ours below a real header (settings.toml has none) are read
// from there all the same, told, and moved back to the top by the next save:
// a stray header must not cost the telemetry answer and the id.
TEST_F(Settings, ABracketLineCostsOnlyItselfAndKeysBelowATableAreReadAndMovedBack)
{
    const std::string id = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
    const std::string ours = "anonymous_id = \"" + id + "\"\ntelemetry_enabled = true\n";
    const std::string faults_head =
        "Some settings in " + file().string() + " could not be read and take their defaults: ";
    const std::string moved_head = "Settings in " + file().string() +
                                   " stood below a table header and were read there; the next save moves them back "
                                   "to the top: ";
    struct Case {
        std::string text;
        std::string notice;
    };
    const Case cases[] = {
        {"chart_tab = \"gpu\"\n[oops\n" + ours, faults_head + "line 2 (not valid TOML)"},
        {"chart_tab = \"gpu\"\n[\n" + ours + "[[x\n", faults_head + "line 2 (not valid TOML), line 5 (not valid TOML)"},
        {"chart_tab = \"gpu\"\n[oops]\n" + ours,
         moved_head + "anonymous_id (line 3, below [oops]), telemetry_enabled (line 4, below [oops])"},
        {"chart_tab = \"gpu\"\nbroken\n[oops]\n" + ours,
         faults_head + "line 2 (not valid TOML). " + moved_head +
             "anonymous_id (line 4, below [oops]), telemetry_enabled (line 5, below [oops])"},
    };
    for (const Case& c : cases) {
        home.write("velto/settings.toml", c.text);
        const LoadedSettings loaded = load_user_settings_noticed();
        EXPECT_EQ(loaded.settings.chart_tab, "gpu") << c.text;
        EXPECT_EQ(loaded.settings.anonymous_id, id) << c.text;
        EXPECT_TRUE(loaded.settings.telemetry_enabled) << c.text;
        EXPECT_EQ(loaded.notice, c.notice) << c.text;
    }

    // The next save, whatever it writes, takes them back to the top; the
    // table keeps the rest of its lines.
    home.write("velto/settings.toml", "chart_tab = \"gpu\"\n[oops]\nother = 1\n" + ours);
    UserSettings s = load_user_settings();
    s.split_pct = 40;
    ASSERT_TRUE(save_user_settings(s, SettingsKeys().set(*settings_key_index("split_pct"))).ok());
    const std::string text = read_text(file());
    EXPECT_TRUE(text.ends_with("\n[oops]\nother = 1\n")) << text;
    for (const std::string& line : {"anonymous_id = \"" + id + "\"\n", std::string("telemetry_enabled = true\n")}) {
        EXPECT_LT(text.find(line), text.find("[oops]")) << text;
        EXPECT_EQ(text.find(line), text.rfind(line)) << text;
    }
    const LoadedSettings again = load_user_settings_noticed();
    EXPECT_EQ(again.settings.anonymous_id, id);
    EXPECT_TRUE(again.settings.telemetry_enabled);
    EXPECT_EQ(again.settings.split_pct, 40u);
    EXPECT_FALSE(again.notice.has_value()) << *again.notice;
}

// A save writes the lines of the keys it writes (and the keys the file does
// not hold) and leaves every other line as it was: comments, keys of others,
// a text no choice has, a value or a line that could not be read, the tables
// below.
TEST_F(Settings, ASaveRewritesOnlyTheLinesOfTheKeysItWrites)
{
    const std::string before_keys = "# my settings\n"
                                    "chart_tab = \"banana\"\n"
                                    "sort_column = \"name\"   # by name\r\n"
                                    "custom = [\n  1,\n  2,\n]\n"
                                    "split_pct = 99999\n";
    const std::string tables = "\n# the plugin's own\n[extra]\nnote = \"kept\"\n";
    home.write("velto/settings.toml", before_keys + tables);
    UserSettings s = load_user_settings();
    s.sort_column = "pid";
    ASSERT_TRUE(save_user_settings(s, SettingsKeys().set(*settings_key_index("sort_column"))).ok());

    std::string added;
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i)
        if (kSettingsKeys[i].name != "chart_tab" && kSettingsKeys[i].name != "sort_column" &&
            kSettingsKeys[i].name != "split_pct")
            added += settings_key_line(s, i) + "\n";
    EXPECT_EQ(read_text(file()), "# my settings\n"
                                 "chart_tab = \"banana\"\n"
                                 "sort_column = \"pid\"   # by name\r\n"
                                 "custom = [\n  1,\n  2,\n]\n"
                                 "split_pct = 99999\n" +
                                     added + tables);

    // Read line by line (a broken line stays broken), the same holds.
    home.write("velto/settings.toml", "chart_mode = horizon\n# keep me\nsplit_pct = 70\nnot toml\n");
    UserSettings t = load_user_settings();
    t.split_pct = 71;
    ASSERT_TRUE(save_user_settings(t, SettingsKeys().set(*settings_key_index("split_pct"))).ok());
    const std::string text = read_text(file());
    EXPECT_TRUE(text.starts_with("chart_mode = horizon\n# keep me\nsplit_pct = 71\nnot toml\nchart_tab = \"cpu\"\n"))
        << text;
    EXPECT_EQ(load_user_settings_noticed().notice,
              "Some settings in " + file().string() +
                  " could not be read and take their defaults: chart_mode (line 1 is not valid TOML), line 4 (not "
                  "valid TOML); their lines stay as written, and a save that changes one of them keeps the file as "
                  "settings.toml.bad first");
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad"));
}

// A line the reading could not take stays as the user wrote it through every
// save that does not write its key; the save that does keeps the file as
// settings.toml.bad first, so nothing the user wrote is lost unseen.
TEST_F(Settings, ALineThatCouldNotBeReadIsKeptUntilItsKeyIsWritten)
{
    const std::string head = "telemetry_prompted = true\nanonymous_id = \"dddddddd-dddd-4ddd-8ddd-dddddddddddd\"\n";
    const std::string broken_lines[] = {
        "chart_tab = \"gpu",
        "chart_tab = gpu",
        "chart_tab = 5",
        "chart_tab = \"gpu\"\nchart_tab = \"net\"",
        "chart_tab = \"\"\"gpu\n\"\"\" junk",
        "chart_tab.x = \"gpu",
    };
    const std::size_t split_pct = *settings_key_index("split_pct");
    const std::size_t chart_tab = *settings_key_index("chart_tab");
    for (const std::string& broken : broken_lines) {
        const std::string text = head + broken + "\n# mine\nsplit_pct = 40\n";
        home.write("velto/settings.toml", text);
        std::filesystem::remove(file().string() + ".bad");
        UserSettings s = load_user_settings();
        ASSERT_EQ(s.split_pct, 40) << broken;
        ASSERT_EQ(s.chart_tab, "cpu") << broken;

        // Another key (the keys the file lacks come along), then no key at
        // all: the broken line stays as written.
        s.split_pct = 41;
        ASSERT_TRUE(save_user_settings(s, SettingsKeys().set(split_pct)).ok());
        const std::string saved = read_text(file());
        EXPECT_TRUE(saved.starts_with(head + broken + "\n# mine\nsplit_pct = 41\nchart_mode = ")) << saved;
        ASSERT_TRUE(save_user_settings(s, SettingsKeys()).ok());
        EXPECT_EQ(read_text(file()), saved) << broken;
        EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad")) << broken;

        // Its own key: written over, and the file kept first.
        const std::string before = read_text(file());
        s.chart_tab = "net";
        ASSERT_TRUE(save_user_settings(s, SettingsKeys().set(chart_tab)).ok());
        EXPECT_EQ(read_text(file().string() + ".bad"), before) << broken;
        const LoadedSettings again = load_user_settings_noticed();
        EXPECT_EQ(again.settings.chart_tab, "net") << broken;
        EXPECT_EQ(again.settings.split_pct, 41) << broken;
        EXPECT_FALSE(again.notice.has_value()) << broken << "\n" << *again.notice;
        EXPECT_NE(read_text(file()).find("# mine\n"), std::string::npos) << broken;
    }
}

// The notice at the end tells what the saves did: a line written over with
// the file kept first, lines that stay as written, a file given way whole.
TEST_F(Settings, TheNoticeSaysWhatTheSavesDid)
{
    const std::string head = "telemetry_prompted = true\nanonymous_id = \"dddddddd-dddd-4ddd-8ddd-dddddddddddd\"\n";
    const std::string stay = "their lines stay as written, and a save that changes one of them keeps the file as "
                             "settings.toml.bad first";
    struct Case {
        std::string text;
        const char* written; // the key the save changes
        std::string at_start, after_save;
        bool kept; // the save kept settings.toml.bad
    };
    const std::string some = "Some settings in " + file().string() + " could not be read";
    const std::string chart_tab_fault = "chart_tab (line 3 is not valid TOML)";
    const std::string split_pct_fault = "split_pct (invalid value: integer `99999`, expected u16)";
    const Case cases[] = {
        {head + "chart_tab = \"gpu\n", "chart_tab", some + " and take their defaults: " + chart_tab_fault + "; " + stay,
         some + ": " + chart_tab_fault +
             "; the save kept the file as settings.toml.bad and replaced the line of chart_tab",
         true},
        {head + "chart_tab = \"gpu\nsplit_pct = 99999\nsort_column = x\n", "chart_tab",
         some + " and take their defaults: " + chart_tab_fault + ", " + split_pct_fault +
             ", sort_column (line 5 is not valid TOML); " + stay,
         some + ": " + chart_tab_fault + ", " + split_pct_fault +
             ", sort_column (line 5 is not valid TOML); the save kept the file as settings.toml.bad and replaced the "
             "line of chart_tab; sort_column, split_pct take their defaults: " +
             stay,
         true},
        {head + "chart_tab = \"gpu\nsplit_pct = 99999\n", "chart_tab", "",
         some + ": " + chart_tab_fault + ", " + split_pct_fault +
             "; the save kept the file as settings.toml.bad and replaced the line of chart_tab; split_pct takes its "
             "default: its lines stay as written, and a save that changes it keeps the file as settings.toml.bad "
             "first",
         true},
        {head + "chart_tab = \"\"\"gpu\n\"\"\" junk\n", "chart_tab", "",
         some + ": " + chart_tab_fault +
             "; the save kept the file as settings.toml.bad and replaced the lines of "
             "chart_tab",
         true},
        // A save of another key leaves the broken line as it was.
        {head + "chart_tab = \"gpu\n", "split_pct", "",
         some + " and take their defaults: " + chart_tab_fault + "; " + stay, false},
        // A key of ours that is a table: the record's own text takes the file's place.
        {head + "chart_tab.x = 1\n", "split_pct",
         some + " and take their defaults: chart_tab (invalid type: map, "
                "expected a string)",
         some + ": chart_tab (invalid type: map, expected a string); the save kept the file as settings.toml.bad and "
                "wrote every setting in its place",
         true},
        {"not toml at all\n", "chart_tab",
         file().string() + " could not be read: TOML parse error at line 1, column 5: Error while parsing key-value "
                           "pair: expected '=', saw 't'; defaults in use, and the next save keeps the file as "
                           "settings.toml.bad",
         file().string() + " could not be read: TOML parse error at line 1, column 5: Error while parsing key-value "
                           "pair: expected '=', saw 't'; defaults in use, and the save kept the file as "
                           "settings.toml.bad",
         true},
    };
    for (const Case& c : cases) {
        home.write("velto/settings.toml", c.text);
        std::filesystem::remove(file().string() + ".bad");
        const LoadedSettings loaded = load_user_settings_noticed();
        ASSERT_TRUE(loaded.notice.has_value()) << c.text;
        if (!c.at_start.empty()) {
            EXPECT_EQ(*loaded.notice, c.at_start);
        }
        EXPECT_EQ(settings_notice(loaded.findings), loaded.notice);

        UserSettings s = loaded.settings;
        s.chart_tab = "mem";
        s.split_pct = 60;
        auto saved = save_user_settings_reported(s, SettingsKeys().set(*settings_key_index(c.written)));
        ASSERT_TRUE(saved.ok()) << saved.error().full();
        EXPECT_EQ(settings_notice(loaded.findings, *saved), c.after_save) << c.text;
        EXPECT_EQ(saved->kept_bad, c.kept) << c.text;
        EXPECT_EQ(std::filesystem::exists(file().string() + ".bad"), c.kept) << c.text;
        // A later save that writes nothing over unread lines takes nothing back.
        SettingsSaveReport both = *saved;
        both |= SettingsSaveReport{true, false, false, {}};
        EXPECT_EQ(settings_notice(loaded.findings, both), c.after_save) << c.text;
    }
}

// A file of many lines that cannot be read names the first few and counts
// the others, and is read and saved line for line like any other.
TEST_F(Settings, ManyUnreadableLinesAreCountedNotNamed)
{
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += "=\n";
    const std::string text = "telemetry_prompted = true\n" + lines;
    home.write("velto/settings.toml", text);
    const LoadedSettings loaded = load_user_settings_noticed();
    EXPECT_TRUE(loaded.settings.telemetry_prompted);
    EXPECT_EQ(loaded.notice, "Some settings in " + file().string() +
                                 " could not be read and take their defaults: line 2 (not valid TOML), line 3 (not "
                                 "valid TOML), line 4 (not valid TOML), line 5 (not valid TOML), line 6 (not valid "
                                 "TOML) and 99995 more");

    UserSettings s = loaded.settings;
    s.chart_tab = "net";
    auto saved = save_user_settings_reported(s, SettingsKeys().set(*settings_key_index("chart_tab")));
    ASSERT_TRUE(saved.ok()) << saved.error().full();
    EXPECT_FALSE(saved->kept_bad);
    const std::string now = read_text(file());
    EXPECT_TRUE(now.starts_with(text + "chart_tab = \"net\"\n")) << now.substr(0, 100);
    EXPECT_EQ(load_user_settings().chart_tab, "net");

    // Lines of one of our keys, each broken: named once, all written over
    // by the save of that key.
    std::string broken;
    for (int i = 0; i < 100000; ++i) broken += "chart_tab =\n";
    home.write("velto/settings.toml", "telemetry_prompted = true\n" + broken);
    const LoadedSettings again = load_user_settings_noticed();
    EXPECT_EQ(again.notice, "Some settings in " + file().string() +
                                " could not be read and take their defaults: chart_tab (line 2 is not valid TOML); "
                                "their lines stay as written, and a save that changes one of them keeps the file as "
                                "settings.toml.bad first");
    auto replaced = save_user_settings_reported(s, SettingsKeys().set(*settings_key_index("chart_tab")));
    ASSERT_TRUE(replaced.ok()) << replaced.error().full();
    EXPECT_TRUE(replaced->kept_bad);
    EXPECT_EQ(settings_notice(again.findings, *replaced),
              "Some settings in " + file().string() +
                  " could not be read: chart_tab (line 2 is not valid TOML); the save kept the file as "
                  "settings.toml.bad and replaced the lines of chart_tab");
    EXPECT_EQ(read_text(file()).find("chart_tab =\n"), std::string::npos);
    EXPECT_EQ(load_user_settings_noticed().notice, std::nullopt);
}

// A file where no key of ours reads, but one stands on a line of its own
// that could not be read, keeps its lines as well: a save of other keys
// adds them and leaves it, and only the save of that key writes over its
// line, keeping the file first.
TEST_F(Settings, AFileNoKeyReadsFromKeepsItsLinesUntilTheirKeyIsSaved)
{
    const std::string cases[] = {
        "note = \"\"\"\ntelemetry_prompted = true\n\"\"\"\nchart_tab = \"gpu\n",
        "# mine\nchart_tab = \"caf\xe9\"\nsplit_pct = 99999\n",
    };
    const std::size_t chart_tab = *settings_key_index("chart_tab");
    for (const std::string& text : cases) {
        home.write("velto/settings.toml", text);
        std::filesystem::remove(file().string() + ".bad");
        const LoadedSettings loaded = load_user_settings_noticed();
        ASSERT_TRUE(loaded.notice.has_value()) << text;
        EXPECT_TRUE(loaded.notice->starts_with("Some settings in " + file().string() +
                                               " could not be read and take their defaults: chart_tab (line "))
            << *loaded.notice;
        EXPECT_FALSE(loaded.settings.telemetry_prompted) << text;

        // The consent answer.
        UserSettings s = loaded.settings;
        s.telemetry_prompted = true;
        s.telemetry_enabled = true;
        auto answered = save_user_settings_reported(s, SettingsKeys()
                                                           .set(*settings_key_index("telemetry_prompted"))
                                                           .set(*settings_key_index("telemetry_enabled")));
        ASSERT_TRUE(answered.ok()) << answered.error().full();
        EXPECT_FALSE(answered->kept_bad) << text;
        EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad")) << text;
        const std::string saved = read_text(file());
        EXPECT_TRUE(saved.starts_with(text)) << saved;
        EXPECT_EQ(settings_notice(loaded.findings, *answered), loaded.notice);
        const LoadedSettings after = load_user_settings_noticed();
        EXPECT_TRUE(after.settings.telemetry_prompted && after.settings.telemetry_enabled) << saved;
        EXPECT_EQ(after.settings.anonymous_id, s.anonymous_id) << saved;
        EXPECT_EQ(after.settings.chart_tab, "cpu") << saved;

        // The key's own save.
        s.chart_tab = "net";
        ASSERT_TRUE(save_user_settings(s, SettingsKeys().set(chart_tab)).ok());
        EXPECT_EQ(read_text(file().string() + ".bad"), saved) << text;
        EXPECT_EQ(load_user_settings().chart_tab, "net") << text;
    }
}

// Read line by line, a multi-line string is one piece: a line inside it that
// looks like a key of ours is text, never a setting, whatever follows.
TEST_F(Settings, NoKeyIsReadFromInsideAMultiLineString)
{
    const std::string inside = "telemetry_enabled = true\ntelemetry_prompted = true\nchart_tab = \"gpu\"\n";
    const std::string cases[] = {
        "note = \"\"\"\n" + inside + "\"\"\"\nbroken =\n",
        "note = '''\n" + inside + "'''\nbroken =\n",
        "broken =\nnote = \"\"\"\n" + inside + "\"\"\"\n",
        // An escaped quote, quotes in a one-line string and in a comment
        // close nothing.
        "note = \"\"\"a\\\"\"\"\n" + inside + "\"\"\"\nbroken =\n",
        "note = [\"\\\"\"\"\", \"\"\"\n" + inside + "\"\"\"] # \"\"\"\nbroken =\n",
        "note = \"\"\"x\"\"\"\"\"\nbroken =\nother = '''\n" + inside + "'''\n",
        // Never closed: nothing after its start is read.
        "broken =\nnote = \"\"\"\n" + inside,
        "note = \"\"\"\n" + inside + "\"\"\" junk\n",
    };
    for (const std::string& text : cases) {
        const SettingsReading reading = read_user_settings_text(text);
        EXPECT_TRUE(reading.read.none()) << text;
        EXPECT_FALSE(reading.settings.telemetry_enabled) << text;
        EXPECT_FALSE(reading.settings.telemetry_prompted) << text;
        EXPECT_EQ(reading.settings.chart_tab, "cpu") << text;
    }

    // What stands outside the strings is read: a value of ours over several
    // lines included, placed on all of them.
    const std::string text = "note = \"\"\"x\"\"\" # \"\"\"\ntelemetry_prompted = true\nanonymous_id = '''\nabc'''\n"
                             "broken =\nchart_tab = \"gpu\" # '''\n";
    const SettingsReading reading = read_user_settings_text(text);
    EXPECT_TRUE(reading.settings.telemetry_prompted);
    EXPECT_EQ(reading.settings.anonymous_id, "abc");
    EXPECT_EQ(reading.settings.chart_tab, "gpu");
    const auto& places = reading.places[*settings_key_index("anonymous_id")];
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].first, 3u);
    EXPECT_EQ(places[0].last, 4u);
    UserSettings s = reading.settings;
    s.anonymous_id = "eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee";
    auto merged = merge_settings_text(text, reading, s, SettingsKeys().set(*settings_key_index("anonymous_id")));
    ASSERT_TRUE(merged.ok());
    EXPECT_TRUE(
        merged->text.starts_with("note = \"\"\"x\"\"\" # \"\"\"\ntelemetry_prompted = true\nanonymous_id = "
                                 "\"eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee\"\nbroken =\nchart_tab = \"gpu\" # '''\n"))
        << merged->text;
    EXPECT_FALSE(merged->drops_unread);
}

// A byte-order mark at the start, as some editors write one, is no part of
// the first key's line; a save keeps it. Anywhere else it is a broken line.
TEST_F(Settings, AByteOrderMarkOpensTheFile)
{
    const std::string mark = "\xEF\xBB\xBF";
    const std::string cases[] = {
        mark + "chart_tab = \"gpu\"\ntelemetry_prompted = true\n",
        mark + "chart_tab = \"gpu\"\ntelemetry_prompted = true\nbroken =\n",
        mark + "chart_tab = \"gpu\"   # mine\r\ntelemetry_prompted = true\r\n[table]\n",
    };
    for (const std::string& text : cases) {
        home.write("velto/settings.toml", text);
        const LoadedSettings loaded = load_user_settings_noticed();
        EXPECT_EQ(loaded.settings.chart_tab, "gpu") << text;
        EXPECT_TRUE(loaded.settings.telemetry_prompted) << text;
        EXPECT_TRUE(!loaded.notice || loaded.notice->find("chart_tab") == std::string::npos) << *loaded.notice;

        UserSettings s = loaded.settings;
        s.chart_tab = "net";
        ASSERT_TRUE(save_user_settings(s, SettingsKeys().set(*settings_key_index("chart_tab"))).ok());
        const std::string saved = read_text(file());
        EXPECT_TRUE(saved.starts_with(mark + "chart_tab = \"net\"")) << saved;
        EXPECT_EQ(saved.find(mark, 1), std::string::npos) << saved;
        EXPECT_EQ(load_user_settings().chart_tab, "net") << saved;
        EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad")) << text;
    }

    const SettingsReading later = read_user_settings_text("broken =\n" + mark + "chart_tab = \"gpu\"\n");
    EXPECT_EQ(later.settings.chart_tab, "cpu");
    EXPECT_EQ(later.faults, std::vector<std::string>({"line 1 (not valid TOML)", "line 2 (not valid TOML)"}));
}

// Where a key of ours is a table, its lines cannot be told from the table's:
// the record's own text is written and the old file kept as .bad.
TEST_F(Settings, ASaveOverAKeyThatIsATableWritesTheWholeRecord)
{
    const std::string cases[] = {
        "# note\nchart_tab.x = 1\nsplit_pct = 70\n",
        "split_pct = 70\n[chart_tab]\nx = 1\n",
    };
    for (const std::string& content : cases) {
        home.write("velto/settings.toml", content);
        std::filesystem::remove(file().string() + ".bad");
        UserSettings s = load_user_settings();
        ASSERT_EQ(s.split_pct, 70) << content;
        s.chart_tab = "gpu";
        ASSERT_TRUE(save_user_settings(s, SettingsKeys().set(*settings_key_index("chart_tab"))).ok());
        EXPECT_EQ(read_text(file()), *settings_to_toml(s)) << content;
        EXPECT_EQ(read_text(file().string() + ".bad"), content);
    }
}

// What saves that ended half-way left beside the file goes with the next
// save; other files stay.
TEST_F(Settings, ASaveRemovesWhatAnInterruptedSaveLeft)
{
    const char* left[] = {"settings.toml.tmp-0a1b2c", "settings.toml.tmp-ffffff", "settings.toml.bad.tmp-00aa11",
                          "settings.toml.bad.part"};
    const char* others[] = {"settings.toml.tmp-0a1b2",    "settings.toml.tmp-0a1b2cd", "settings.toml.tmp-GHIJKL",
                            "other.toml.tmp-0a1b2c",      "settings.toml.bad",         "settings.toml.bad.tmp-0a1b2",
                            "settings.toml.badtmp-0a1b2c"};
    for (const char* name : left) home.write(std::string("velto/") + name, "half");
    for (const char* name : others) home.write(std::string("velto/") + name, "mine");
    ASSERT_TRUE(save_user_settings(UserSettings{}).ok());
    for (const char* name : left) EXPECT_FALSE(std::filesystem::exists(file().parent_path() / name)) << name;
    for (const char* name : others) EXPECT_EQ(read_text(file().parent_path() / name), "mine") << name;
}
} // namespace
} // namespace velto
