#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "plugin/install.hpp"
#include "plugin/store.hpp"
#include "plugin_test_support.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

class PluginInstallTest : public test::PluginHostTest {
protected:
    PluginInstallTest() : paths(*plugin_store_paths_in(dir.path() / "velto")) {}

    // A copy of the fake plugin under `file_name`, optionally with bytes
    // appended so two copies differ.
    std::filesystem::path source(const std::string& file_name, const std::string& tail = "",
                                 const std::string& folder = "src")
    {
        std::filesystem::create_directories(dir / folder);
        auto path = dir / folder / file_name;
        test::write_text(path, test::read_text(test::fake_plugin_path()) + tail);
        return path;
    }

    std::vector<std::string> fake_args(std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, {"--pid-dir", pid_dir().string()});
        return args;
    }

    Result<InstalledPlugin> install(const std::filesystem::path& src, const std::vector<std::string>& args)
    {
        auto begin = std::chrono::steady_clock::now();
        auto result = install_plugin(paths, src, args);
        took = std::chrono::steady_clock::now() - begin;
        return result;
    }

    std::set<std::string> plugins_folder() const
    {
        std::set<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(paths.plugins_dir))
            names.insert(f.path().filename().string());
        return names;
    }

    test::TempDir dir;
    PluginStorePaths paths;
    std::chrono::steady_clock::duration took{};
};

TEST_F(PluginInstallTest, ProbedManifestNamesTheEntryAndTheCopyIsExecutable)
{
    const auto src = source("gauge.bin");
    std::filesystem::permissions(src, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto args = fake_args(
        {"answer", "--name", "Gauge", "--version", "1.0", "--author", "ops", "--describe-args", "--port", "9", "-v"});
    auto installed = install(src, args);
    ASSERT_TRUE(installed.ok()) << installed.error().full();

    std::string joined;
    for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
    const PluginListEntry expected{"Gauge", paths.plugins_dir / "gauge.bin", joined, "1.0", "ops", args, true};
    EXPECT_EQ(installed->entry, expected);
    EXPECT_FALSE(installed->probe_failure);
    EXPECT_EQ(*load_managed_plugins(paths.plugins_file),
              (std::vector<ManagedPluginEntry>{{"Gauge", "gauge.bin", args, true, 2000, joined, "1.0", "ops"}}));
    EXPECT_EQ(plugins_folder(), std::set<std::string>{"gauge.bin"});
    EXPECT_EQ(test::read_text(paths.plugins_dir / "gauge.bin"), test::read_text(src));
#ifndef _WIN32 // which has no permission to run a file: any program file runs
    auto perms = std::filesystem::status(paths.plugins_dir / "gauge.bin").permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
#endif
}

// Named after its file (".exe" dropped), and what the probe saw is told
// when it got no reply.
TEST_F(PluginInstallTest, WithoutAUsableManifestThePluginIsNamedAfterItsFile)
{
    struct Case {
        std::vector<std::string> args;
        std::string version;
        // How the probe ended (a time-out would show here); "" when it got a reply.
        std::string probe_failure;
    };
    const Case cases[] = {
        {{"exit"}, "", "plugin closed stdout without responding"},
        {{"garbage"}, "", "parse probe response: not json \\x1b[31mred\\x1b[0m"},
        {{"answer"}, "", ""},
        {{"answer", "--name", "", "--version", "2"}, "2", ""},
        {{"huge"}, "", "plugin probe read error: reply line longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        for (const auto& [file_name, name] : {std::pair{"gauge.bin", "gauge.bin"}, {"gauge.EXE", "gauge"}}) {
            const auto src = source(file_name);
            auto installed = install(src, fake_args(c.args));
            ASSERT_TRUE(installed.ok()) << c.args[0] << ": " << installed.error().full();
            EXPECT_EQ(installed->entry.name, name) << c.args[0];
            EXPECT_EQ(installed->entry.binary_path, paths.plugins_dir / file_name) << c.args[0];
            EXPECT_EQ(installed->entry.version, c.version) << c.args[0];
            EXPECT_EQ(installed->entry.description, "") << c.args[0];
            const std::string failure = installed->probe_failure ? installed->probe_failure->message() : "";
            EXPECT_EQ(failure, c.probe_failure) << c.args[0];
            ASSERT_TRUE(remove_plugin(paths, name).ok());
        }
    }
}

// What the system cannot start is refused before it is probed or
// registered, with the reason, and nothing is left in the plugins folder.
TEST_F(PluginInstallTest, FilesTheSystemCannotRunAreRefused)
{
    struct Case {
        std::string file_name;
        std::string content;
        std::string reason; // "" for any: the system's own words
    };
    const Case cases[] = {
        {"settings.orig.toml", "refresh_ms = 500\n",
#ifdef _WIN32
         "it is not a Windows program (an .exe image)"},
        {"run.bat", "@echo off\r\n", "a batch file runs only through cmd.exe; a plugin must be a program (.exe)"},
        {"start.CMD", "MZ", "a batch file runs only through cmd.exe; a plugin must be a program (.exe)"},
        {"broken.exe", "MZ not an image at all", ""},
#else
         "it is neither an executable (ELF) nor a script whose first line names its interpreter (#!)"},
        {"blank", "#!\n", "its first line starts with #! but names no interpreter"},
        {"gone.sh", "#!/no/such/interpreter -u\necho\n", "its interpreter /no/such/interpreter is not there"},
        {"broken",
         "\x7f"
         "ELF not an image at all",
         ""},
#endif
        {"empty.bin", "", "the file is empty"},
    };
    for (const Case& c : cases) {
        const auto src = dir / "src" / c.file_name;
        std::filesystem::create_directories(src.parent_path());
        test::write_text(src, c.content);
        auto installed = install(src, {});
        ASSERT_FALSE(installed.ok()) << c.file_name;
        const std::string prefix = src.string() + " is not a program this system can run: ";
        EXPECT_EQ(installed.error().full().substr(0, prefix.size()), prefix);
        if (!c.reason.empty()) {
            EXPECT_EQ(installed.error().full(), prefix + c.reason);
        }
        EXPECT_EQ(installed.error().chain().size(), 1u) << "the desktop shows the outermost message alone";
        EXPECT_TRUE(plugins_folder().empty()) << c.file_name;
        EXPECT_FALSE(std::filesystem::exists(paths.plugins_file)) << c.file_name;
    }
}

TEST_F(PluginInstallTest, ProbeIsBoundedForPluginsThatHangBeforeOrAfterAnswering)
{
    // Never answers: the probe waits its time-out and no more, and it is
    // that time-out that ends it.
    const auto silent_args = fake_args({"deaf"});
    auto silent = install(source("silent.bin"), silent_args);
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(silent->entry.name, "silent.bin");
    ASSERT_TRUE(silent->probe_failure);
    EXPECT_EQ(silent->probe_failure->message(), "plugin probe timed out (no manifest within 2.5s)");
    EXPECT_GE(took, kProbeTimeout);

    // Answers, then ignores the end of its input: the reply still counts, and
    // the probe ends a moment after it, long before a time-out of a minute.
    const auto lingering_args = fake_args({"ignore-shutdown", "--name", "Linger"});
    auto lingering = install(source("linger.bin"), lingering_args);
    ASSERT_TRUE(lingering.ok());
    EXPECT_EQ(lingering->entry.name, "Linger");
    EXPECT_FALSE(lingering->probe_failure);
    const auto started = std::chrono::steady_clock::now();
    auto answered = probe_plugin(paths.plugins_dir / "linger.bin", lingering_args, 60s);
    const auto probing = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(answered.failure) << answered.failure->full();
    ASSERT_TRUE(answered.manifest);
    EXPECT_EQ(answered.manifest->name, "Linger");
    EXPECT_LT(probing, 30s) << "the probe waited for the plugin to end";
}

TEST_F(PluginInstallTest, RefusedInstallLeavesEarlierPluginsUntouched)
{
    ASSERT_TRUE(install(source("a.bin"), fake_args({"answer", "--name", "gauge"})).ok());
    const std::string registry = test::read_text(paths.plugins_file);
    const std::string binary = test::read_text(paths.plugins_dir / "a.bin");

    auto same_name = install(source("b.bin", "B"), fake_args({"answer", "--name", "gauge"}));
    ASSERT_FALSE(same_name.ok());
    EXPECT_EQ(same_name.error().full(),
              "plugin 'gauge' is already installed \u2014 run `velto-tui plugins remove gauge` first");

    // Another plugin, but its file name is the one 'gauge' runs.
    auto same_file = install(source("a.bin", "B", "other"), fake_args({"answer", "--name", "other"}));
    ASSERT_FALSE(same_file.ok());
    EXPECT_EQ(same_file.error().full(), (paths.plugins_dir / "a.bin").string() +
                                            " belongs to plugin 'gauge' \u2014 run `velto-tui plugins remove "
                                            "gauge` first");

    EXPECT_EQ(test::read_text(paths.plugins_file), registry);
    EXPECT_EQ(test::read_text(paths.plugins_dir / "a.bin"), binary);
    EXPECT_EQ(plugins_folder(), std::set<std::string>{"a.bin"});
}

TEST_F(PluginInstallTest, BadSourcesAndAnUnreadableRegistryChangeNothing)
{
    std::filesystem::create_directories(dir / "folder");
    for (const auto& bad : {dir / "folder", dir / "missing.bin"}) {
        auto r = install(bad, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().full(), "not a file: " + bad.string());
    }
    EXPECT_FALSE(std::filesystem::exists(paths.plugins_file));

    test::write_text(paths.plugins_file, "[[plugins]]\nname = \"a\"\n");
    auto r = install(source("gauge.bin"), fake_args({"answer"}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "parse " + paths.plugins_file.string() + ": missing field `command`");
    EXPECT_EQ(test::read_text(paths.plugins_file), "[[plugins]]\nname = \"a\"\n");
    EXPECT_TRUE(plugins_folder().empty());
}

// A name is what the user types to enable, disable or remove a plugin: one
// with a control character in it (from the manifest, or the file name when
// there is none) is refused, and nothing is copied or registered.
TEST_F(PluginInstallTest, NamesThatCannotBeTypedAreRefused)
{
    struct Case {
        std::string file_name;
        std::vector<std::string> args;
        std::string quoted; // the name as the error shows it
    };
    const Case cases[] = {
        {"a.bin", {"answer", "--name", "evil\x1b[5mname"}, "evil\\x1b[5mname"},
        {"b.bin", {"answer", "--name", "tab\tname"}, "tab\\tname"},
        {"c.bin", {"answer", "--name", "del\x7fname"}, "del\\x7fname"},
        {"d.bin", {"answer", "--name", "csi\xc2\x9bname"}, "csi\\u{009b}name"},
#ifndef _WIN32 // where no file name holds a control character
        {"bell\x07.bin", {"exit"}, "bell\\x07.bin"},
#endif
    };
    for (const Case& c : cases) {
        auto installed = install(source(c.file_name), fake_args(c.args));
        ASSERT_FALSE(installed.ok()) << c.quoted;
        EXPECT_EQ(installed.error().full(), "plugin name '" + c.quoted +
                                                "' contains control characters \u2014 it could not be typed to "
                                                "enable, disable or remove the plugin");
        EXPECT_FALSE(std::filesystem::exists(paths.plugins_file)) << c.quoted;
        EXPECT_TRUE(plugins_folder().empty()) << c.quoted;
    }
}

} // namespace
} // namespace velto
