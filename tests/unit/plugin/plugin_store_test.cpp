#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>

#include <sys/resource.h>
#endif

#include "core/log.hpp"
#include "core/toml_read.hpp"
#include "platform/file_stamp.hpp"
#include "plugin/registry_text.hpp"
#include "plugin/store.hpp"
#include "plugin_test_support.hpp"
#include "support/os_errors.hpp"
#include "support/user_folders.hpp"

namespace velto {
namespace {

const std::string kHeader = "# Managed by `velto-tui plugins ...` \u2014 do not edit by hand.\n"
                            "# To add or remove plugins, use the velto CLI or GUI.\n"
                            "\n";

#ifdef _WIN32
// Another program holding the file open, without letting it be deleted,
// makes every replace of it fail.
class RefusedRegistryRewrites {
public:
    explicit RefusedRegistryRewrites(const std::filesystem::path& file)
        : handle_(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr))
    {}
    ~RefusedRegistryRewrites()
    {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    RefusedRegistryRewrites(const RefusedRegistryRewrites&) = delete;
    RefusedRegistryRewrites& operator=(const RefusedRegistryRewrites&) = delete;

    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    static std::string error_text() { return platform::win::os_error_text(ERROR_ACCESS_DENIED); }

private:
    HANDLE handle_;
};

// The registry's lock is a file beside it.
const std::vector<std::string> kRegistryFolderNames{".lock", "plugins", "plugins.toml"};
#else
// A file-size limit makes every write fail, also for root.
class RefusedRegistryRewrites {
public:
    explicit RefusedRegistryRewrites(const std::filesystem::path&)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = old_;
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~RefusedRegistryRewrites()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    RefusedRegistryRewrites(const RefusedRegistryRewrites&) = delete;
    RefusedRegistryRewrites& operator=(const RefusedRegistryRewrites&) = delete;

    bool ok() const { return true; }
    static std::string error_text() { return "File too large (os error 27)"; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

const std::vector<std::string> kRegistryFolderNames{"plugins", "plugins.toml"};
#endif

ManagedPluginEntry entry(std::string name, std::string command)
{
    ManagedPluginEntry e;
    e.name = std::move(name);
    e.command = std::move(command);
    return e;
}

TEST(PluginsTomlText, WritesTheHeaderAndEveryKeyOfEveryEntry)
{
    EXPECT_EQ(*render_plugins_toml({}), kHeader);

    ManagedPluginEntry full = entry("gauge", "C:\\Tools\\gauge.exe");
    full.args = {"--port", "9"};
    full.enabled = false;
    full.timeout_ms = 500;
    full.description = "Shows \"load\"";
    full.version = "1.0";
    full.author = "ops";
    EXPECT_EQ(*render_plugins_toml({entry("min", "min.bin"), full}),
              kHeader + "[[plugins]]\nname = \"min\"\ncommand = \"min.bin\"\nargs = []\nenabled = true\n"
                        "timeout_ms = 2000\ndescription = \"\"\nversion = \"\"\nauthor = \"\"\n\n"
                        "[[plugins]]\nname = \"gauge\"\ncommand = 'C:\\Tools\\gauge.exe'\nargs = [\"--port\", \"9\"]\n"
                        "enabled = false\ntimeout_ms = 500\ndescription = \"Shows \\\"load\\\"\"\nversion = \"1.0\"\n"
                        "author = \"ops\"\n\n");

    // Text that is not UTF-8 would make the whole file unreadable later.
    auto bad = render_plugins_toml({entry("x", "x"), entry("y", "bad\xff")});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "command is not valid UTF-8");
}

TEST(PluginsTomlText, StringsTakeTheirFormAndReadBackUnchanged)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"C:\\Tools\\gauge.exe", "'C:\\Tools\\gauge.exe'"},
        {"tab\there\\", "'tab\there\\'"},
        {"it's C:\\x", "'''it's C:\\x'''"},
        {"'C:\\x", "''''C:\\x'''"},
        {"C:\\x'", "\"C:\\\\x'\""},
        {"a'''b\\", "\"a'''b\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it's\""},
        {"line1\nline2", "\"\"\"\nline1\nline2\"\"\""},
        {"C:\\a\nb", "'''\nC:\\a\nb'''"},
        {"bell\x07\\", "\"bell\\u0007\\\\\""},
        {"del\x7f\\", "\"del\\u007F\\\\\""},
        {"cr\r\x08\x0c", "\"cr\\r\\b\\f\""},
        {"\u00e9\u6f22", "\"\u00e9\u6f22\""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(toml_string(text), expected) << text;
        auto doc = parse_toml("k = " + toml_string(text) + "\n");
        ASSERT_TRUE(doc.ok()) << expected << ": " << doc.error().full();
        ASSERT_NE(doc->find("k"), nullptr);
        EXPECT_EQ(doc->find("k")->as_string(), text) << expected;
    }
}

TEST(PluginsTomlText, ReadsEntriesByKeyOrPositionWithDefaults)
{
    ManagedPluginEntry positional{"n", "c", {"a"}, false, 5, "d", "v", "au"};
    ManagedPluginEntry inline_table = entry("i", "i.bin");
    inline_table.timeout_ms = 7;
    struct Case {
        std::string text;
        std::vector<ManagedPluginEntry> expected;
    };
    const Case cases[] = {
        {"", {}},
        {kHeader, {}},
        {"other = 1\n[[plugins]]\nname = \"min\"\ncommand = \"min.bin\"\ncolour = \"red\"\n",
         {entry("min", "min.bin")}},
        {"plugins = [[\"n\", \"c\", [\"a\"], false, 5, \"d\", \"v\", \"au\", \"ignored\"]]\n", {positional}},
        {"plugins = [{name = \"i\", command = \"i.bin\", timeout_ms = 7}]\n", {inline_table}},
        {*render_plugins_toml({positional, inline_table}), {positional, inline_table}},
    };
    for (const Case& c : cases) {
        auto entries = parse_plugins_toml(c.text);
        ASSERT_TRUE(entries.ok()) << c.text << ": " << entries.error().full();
        EXPECT_EQ(*entries, c.expected) << c.text;
    }
}

TEST(PluginsTomlText, OneBadEntryFailsTheWholeFile)
{
    const std::pair<std::string, std::string> cases[] = {
        {"[[plugins]]\nname = \"a\"\ncommand = \"a\"\n[[plugins]]\nname = \"b\"\n", "missing field `command`"},
        {"plugins = 5\n", "invalid type: integer `5`, expected a sequence"},
        {"plugins = { name = \"a\" }\n", "expected a sequence"},
        {"plugins = [5]\n", "invalid type: integer `5`, expected struct ManagedPluginEntry"},
        {"plugins = [[\"n\"]]\n", "invalid length 1, expected struct ManagedPluginEntry with 8 elements"},
        {"[[plugins]]\nname = \"a\"\ncommand = \"a\"\nenabled = \"yes\"\n", "expected a boolean"},
        {"[[plugins]]\nname = \"a\"\ncommand = \"a\"\ntimeout_ms = -1\n", "expected u64"},
        {"[[plugins]]\nname = \"a\"\ncommand = \"a\"\ntimeout_ms = 1.5\n", "expected u64"},
        {"[[plugins]]\nname = \"a\"\ncommand = \"a\"\nargs = [1]\n", "expected a string"},
        {"[[plugins]\n", ""},
    };
    for (const auto& [text, message] : cases) {
        auto entries = parse_plugins_toml(text);
        ASSERT_FALSE(entries.ok()) << text;
        EXPECT_NE(entries.error().full().find(message), std::string::npos) << text << " -> " << entries.error().full();
    }
}

class PluginStoreTest : public ::testing::Test {
protected:
    PluginStoreTest() : paths(*plugin_store_paths_in(dir.path() / "velto")) {}

    std::string file_text() const { return test::read_text(paths.plugins_file); }

    test::TempDir dir;
    PluginStorePaths paths;
};

TEST_F(PluginStoreTest, PathsComeFromTheUserFolderAndTheExecutablesFolderIsCreated)
{
    auto resolved = [&] {
        test::ScopedEnv xdg(test::kRoamingFolderVariable, dir.path().string());
        return plugin_store_paths();
    }();
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->base_dir, dir.path() / "velto");
    EXPECT_EQ(resolved->plugins_dir, dir.path() / "velto" / "plugins");
    EXPECT_EQ(resolved->plugins_file, dir.path() / "velto" / "plugins.toml");
    EXPECT_TRUE(std::filesystem::is_directory(resolved->plugins_dir));
    EXPECT_FALSE(std::filesystem::exists(resolved->plugins_file));

    test::UnresolvedUserFolders unresolved_folders;
    auto unresolved = plugin_store_paths();
    ASSERT_FALSE(unresolved.ok());
    EXPECT_EQ(unresolved.error().full(), "could not resolve user config dir");

    test::write_text(dir / "blocked", "");
    auto blocked = plugin_store_paths_in(dir / "blocked");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().full(),
              "failed to create " + (dir / "blocked" / "plugins").string() + ": " + test::not_a_directory_error());
}

TEST_F(PluginStoreTest, LoadingNamesTheFileInItsErrors)
{
    EXPECT_TRUE(load_managed_plugins(paths.plugins_file)->empty()) << "a missing file is an empty registry";

    const std::string file = paths.plugins_file.string();
    test::write_text(paths.plugins_file, "[[plugins]]\nname = \"a\"\n");
    auto missing = load_managed_plugins(paths.plugins_file);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().full(), "parse " + file + ": missing field `command`");

    test::write_text(paths.plugins_file, "name = \"\xff\"\n");
    auto not_utf8 = load_managed_plugins(paths.plugins_file);
    ASSERT_FALSE(not_utf8.ok());
    EXPECT_EQ(not_utf8.error().full(), "read " + file + ": stream did not contain valid UTF-8");

    std::filesystem::remove(paths.plugins_file);
    std::filesystem::create_directory(paths.plugins_file);
    auto folder = load_managed_plugins(paths.plugins_file);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message(), "read " + file);

    // The sampler's view: no managed plugins, and a warning that says why.
    log::ScopedCapture logs;
    EXPECT_TRUE(managed_plugin_configs(paths.plugins_file).empty());
    EXPECT_EQ(
        logs.texts(log::target("plugin::store", log::Owner::Program), log::Level::Warn),
        std::vector<std::string>{"Failed to read " + file + ": read " + file + ": " + test::is_a_directory_error()});
}

// A byte-order mark at the start, as some editors save one, is no part of
// the first line.
TEST_F(PluginStoreTest, AByteOrderMarkOpensTheFile)
{
    test::write_text(paths.plugins_file, "\xEF\xBB\xBF[[plugins]]\nname = \"a\"\ncommand = \"a.sh\"\n");
    auto entries = load_managed_plugins(paths.plugins_file);
    ASSERT_TRUE(entries.ok()) << entries.error().full();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "a");
}

TEST_F(PluginStoreTest, ManagedConfigsKeepDisabledEntriesAndDropTheTexts)
{
    ManagedPluginEntry off{"off", "off.bin", {"-x"}, false, 10, "d", "v", "a"};
    ASSERT_TRUE(save_plugins_toml(paths.plugins_file, {entry("on", "on.bin"), off}).ok());
    EXPECT_EQ(managed_plugin_configs(paths.plugins_file),
              (std::vector<PluginConfig>{{"on", "on.bin", {}, true, 2000}, {"off", "off.bin", {"-x"}, false, 10}}));
}

TEST_F(PluginStoreTest, EnablingChangesTheFirstExactMatchAndAlwaysRewrites)
{
    ASSERT_TRUE(
        save_plugins_toml(paths.plugins_file, {entry("Gauge", "a"), entry("gauge", "b"), entry("gauge", "c")}).ok());
    ASSERT_TRUE(set_plugin_enabled(paths.plugins_file, "gauge", false).ok());
    auto entries = *load_managed_plugins(paths.plugins_file);
    EXPECT_EQ((std::vector<bool>{entries[0].enabled, entries[1].enabled, entries[2].enabled}),
              (std::vector<bool>{true, false, true}));

    // Already disabled: the file is still replaced, so a running sampler reloads.
    const auto stamp = platform::file_stamp(paths.plugins_file);
    const std::string before = file_text();
    ASSERT_TRUE(set_plugin_enabled(paths.plugins_file, "gauge", false).ok());
    EXPECT_EQ(file_text(), before);
    EXPECT_NE(platform::file_stamp(paths.plugins_file), stamp);

    Status unknown = set_plugin_enabled(paths.plugins_file, "GAUGE", true);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().full(), "no managed plugin named 'GAUGE'");
    EXPECT_EQ(file_text(), before);
}

TEST_F(PluginStoreTest, RemovingDeletesOnlyItsOwnExecutableInsideThePluginsFolder)
{
    test::write_text(paths.plugins_dir / "gauge", "binary");
    test::write_text(paths.plugins_dir / "shared", "binary");
    test::write_text(dir / "outside", "not ours");
    std::filesystem::create_directories(paths.plugins_dir / "folder" / "inner");
    ASSERT_TRUE(
        save_plugins_toml(paths.plugins_file, {entry("gauge", "gauge"), entry("gone", "gone"),
                                               entry("abs", (dir / "outside").string()), entry("up", "../../outside"),
                                               entry("one", "shared"), entry("two", "shared"), entry("dir", "folder")})
            .ok());
    log::ScopedCapture logs;

    ASSERT_TRUE(remove_plugin(paths, "gauge").ok());
    EXPECT_FALSE(std::filesystem::exists(paths.plugins_dir / "gauge"));
    ASSERT_TRUE(remove_plugin(paths, "gone").ok()) << "an executable already gone is fine";
    ASSERT_TRUE(remove_plugin(paths, "abs").ok());
    ASSERT_TRUE(remove_plugin(paths, "up").ok());
    EXPECT_EQ(test::read_text(dir / "outside"), "not ours");
    ASSERT_TRUE(remove_plugin(paths, "one").ok());
    EXPECT_TRUE(std::filesystem::exists(paths.plugins_dir / "shared")) << "plugin 'two' still runs it";

    // The entry goes; the program file that stays is told.
    Status kept = remove_plugin(paths, "dir");
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().full(), "removed plugin 'dir' from plugins.toml, but could not delete " +
                                       (paths.plugins_dir / "folder").string() + ": " + test::is_a_directory_error());
    EXPECT_TRUE(std::filesystem::exists(paths.plugins_dir / "folder" / "inner"));
    const std::string store_target = log::target("plugin::store", log::Owner::Program);
    EXPECT_EQ(
        logs.texts(store_target, log::Level::Warn),
        (std::vector<std::string>{"removed entry but did not delete " + (dir / "outside").string() + ": not inside " +
                                      paths.plugins_dir.string(),
                                  "removed entry but did not delete " + (paths.plugins_dir / "../../outside").string() +
                                      ": not inside " + paths.plugins_dir.string(),
                                  "removed entry but failed to delete " + (paths.plugins_dir / "folder").string() +
                                      ": " + test::is_a_directory_error()}));

    EXPECT_EQ(*load_managed_plugins(paths.plugins_file), (std::vector<ManagedPluginEntry>{entry("two", "shared")}));
    ASSERT_TRUE(remove_plugin(paths, "two").ok());
    EXPECT_FALSE(std::filesystem::exists(paths.plugins_dir / "shared"));
    EXPECT_EQ(file_text(), kHeader);

    Status unknown = remove_plugin(paths, "two");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().full(), "no managed plugin named 'two'");
}

// Changes made at the same moment all land: each holds the registry from
// its read to its rewrite, so none works on a list another is replacing.
TEST_F(PluginStoreTest, ConcurrentChangesAllLand)
{
    constexpr int kPlugins = 6;
    struct Case {
        const char* change;
        std::function<Status(const std::string& name)> apply;
        std::vector<std::string> after; // name, and "off" when disabled
    };
    std::vector<ManagedPluginEntry> start;
    std::vector<std::string> all_off;
    for (int i = 0; i < kPlugins; ++i) {
        start.push_back(entry("p" + std::to_string(i), "p" + std::to_string(i)));
        all_off.push_back(start.back().name + " off");
    }
    const Case cases[] = {
        {"disable", [&](const std::string& name) { return set_plugin_enabled(paths.plugins_file, name, false); },
         all_off},
        {"remove", [&](const std::string& name) { return remove_plugin(paths, name); }, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(save_plugins_toml(paths.plugins_file, start).ok());
        for (const ManagedPluginEntry& e : start) test::write_text(paths.plugins_dir / e.command, "binary");
        std::atomic<bool> go{false};
        std::vector<Status> results(kPlugins);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kPlugins; ++i)
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                results[i] = c.apply(start[i].name);
            });
        go.store(true);
        for (std::thread& t : threads) t.join();
        for (const Status& r : results) EXPECT_TRUE(r.ok()) << c.change << ": " << r.error().full();

        const auto entries = load_managed_plugins(paths.plugins_file);
        ASSERT_TRUE(entries.ok()) << entries.error().full();
        std::vector<std::string> after;
        for (const ManagedPluginEntry& e : *entries) after.push_back(e.name + (e.enabled ? " on" : " off"));
        EXPECT_EQ(after, c.after) << c.change;
    }
    EXPECT_EQ(test::list_names(paths.plugins_dir), std::vector<std::string>{})
        << "every removal deletes its executable";
}

TEST_F(PluginStoreTest, FailedSaveKeepsTheRegistryAndTheExecutable)
{
    test::write_text(paths.plugins_dir / "gauge", "binary");
    ASSERT_TRUE(save_plugins_toml(paths.plugins_file, {entry("gauge", "gauge")}).ok());
    const std::string before = file_text();

    Status removed;
    Status enabled;
    {
        RefusedRegistryRewrites refused(paths.plugins_file);
        ASSERT_TRUE(refused.ok());
        removed = remove_plugin(paths, "gauge");
        enabled = set_plugin_enabled(paths.plugins_file, "gauge", false);
    }

    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().full(),
              "write " + paths.plugins_file.string() + ": " + RefusedRegistryRewrites::error_text());
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(file_text(), before);
    EXPECT_TRUE(std::filesystem::exists(paths.plugins_dir / "gauge"));
    // No temporary file is left behind either.
    std::vector<std::string> names = test::list_names(paths.base_dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kRegistryFolderNames);
}

} // namespace
} // namespace velto
