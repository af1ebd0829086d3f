// `velto-tui plugins ...` driven from outside on a temporary per-user folder.
#include <gtest/gtest.h>

#include "plugin/store.hpp"
#include "plugin_test_support.hpp"
#include "support/run_program.hpp"

namespace velto {
namespace {

const std::string kRestart =
    "Restart velto (or the GUI) to load the new plugin. Use `velto-tui plugins disable {}` to turn it off without "
    "uninstalling.\n";

std::string restart_line(const std::string& name)
{
    std::string line = kRestart;
    line.replace(line.find("{}"), 2, name);
    return line;
}

class PluginsCommand : public test::PluginHostTest, public ::testing::WithParamInterface<bool> {
protected:
    test::ProgramRun run(const std::vector<std::string>& args, bool with_home = true)
    {
        test::ProgramOptions options;
        options.env["XDG_CONFIG_HOME"] = with_home ? std::optional(home.path().string()) : std::nullopt;
        options.env["HOME"] = with_home ? std::optional(home.path().string()) : std::nullopt;
        options.env["VELTO_LOG"] = std::nullopt;
        options.cwd = home.path().string();
        std::vector<std::string> full{"plugins"};
        full.insert(full.end(), args.begin(), args.end());
        return test::run_program(test::bin_path("velto-tui", GetParam()), full, options);
    }

    // `velto-tui plugins add <fake plugin copy> -- <mode> --pid-dir <dir> <extra...>`
    test::ProgramRun add(const std::string& file_name, std::vector<std::string> plugin_args)
    {
        const auto source = home.path() / "downloads" / file_name;
        std::filesystem::create_directories(source.parent_path());
        std::filesystem::copy_file(test::fake_plugin_path(), source, std::filesystem::copy_options::overwrite_existing);
        plugin_args.insert(plugin_args.begin() + 1, {"--pid-dir", pid_dir().string()});
        std::vector<std::string> args{"add", source.string(), "--"};
        args.insert(args.end(), plugin_args.begin(), plugin_args.end());
        return run(args);
    }

    std::filesystem::path plugins_dir() const { return home.path() / "velto" / "plugins"; }
    std::filesystem::path registry() const { return home.path() / "velto" / "plugins.toml"; }

    static void expect_output(const test::ProgramRun& r, int code, const std::string& out, const std::string& err = "")
    {
        EXPECT_EQ(r.exit_code, code);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
    }

    test::TempDir home;
};

TEST_P(PluginsCommand, ListsAnEmptyRegistryAndCreatesTheFolder)
{
    expect_output(run({"list"}), 0,
                  "No plugins installed.\n\nAdd one with:\n  velto-tui plugins add <path-to-binary>\n\n"
                  "Managed dir: " +
                      plugins_dir().string() + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(plugins_dir()));
    EXPECT_FALSE(std::filesystem::exists(registry()));
}

TEST_P(PluginsCommand, AddsListsDisablesAndRemovesAPlugin)
{
    auto added = add("gauge.bin", {"answer", "--name", "Gauge", "--version", "2.0", "--description", "Shows gauges"});
    const std::string binary = (plugins_dir() / "gauge.bin").string();
    expect_output(added, 0,
                  "\u2713 installed Gauge v2.0\n"
                  "  binary: " + binary + "\n"
                  "  about:  Shows gauges\n"
                  "  args:   answer --pid-dir " + pid_dir().string() +
                      " --name Gauge --version 2.0 --description Shows gauges\n"
                      "\n" +
                      restart_line("Gauge"));

    auto bare = add("quiet.bin", {"exit"});
    expect_output(bare, 0,
                  "\u2713 installed quiet.bin v?\n"
                  "  binary: " + (plugins_dir() / "quiet.bin").string() + "\n"
                  "  args:   exit --pid-dir " + pid_dir().string() + "\n"
                  "\n" +
                      restart_line("quiet.bin"));

    expect_output(run({"disable", "Gauge"}), 0, "\u2713 disabled Gauge\n");
    expect_output(run({"enable", "quiet.bin"}), 0, "\u2713 enabled quiet.bin\n");
    expect_output(run({"enable", "quiet.bin"}), 0, "\u2713 enabled quiet.bin\n");
    expect_output(run({"list"}), 0,
                  "NAME                     VERSION    ENABLED  DESCRIPTION\n"
                  "Gauge                    2.0        no       Shows gauges\n"
                  "quiet.bin                -          yes      (no description)\n"
                  "\n"
                  "Managed dir: " + plugins_dir().string() + "\n");

    expect_output(run({"remove", "Gauge"}), 0, "\u2713 removed Gauge\n");
    EXPECT_FALSE(std::filesystem::exists(binary));
    EXPECT_EQ((*load_managed_plugins(registry())).size(), 1u);
}

TEST_P(PluginsCommand, WideColumnsPushTheRestOfTheirLineRight)
{
    ManagedPluginEntry wide{"a-plugin-name-longer-than-24", "a", {}, true, 2000, "", "10.20.30-beta", ""};
    ManagedPluginEntry accented{"\u00e9t\u00e9", "b", {}, false, 2000, "caf\u00e9", "1", ""};
    std::filesystem::create_directories(registry().parent_path());
    ASSERT_TRUE(save_plugins_toml(registry(), {wide, accented}).ok());
    expect_output(run({"list"}), 0,
                  "NAME                     VERSION    ENABLED  DESCRIPTION\n"
                  "a-plugin-name-longer-than-24 10.20.30-beta yes      (no description)\n"
                  "\u00e9t\u00e9                      1          no       caf\u00e9\n"
                  "\n"
                  "Managed dir: " + plugins_dir().string() + "\n");
}

TEST_P(PluginsCommand, FailuresPrintOneErrorLineAndExitWithOne)
{
    ASSERT_EQ(add("gauge.bin", {"answer", "--name", "gauge"}).exit_code, 0);
    const std::string registry_text = test::read_text(registry());

    expect_output(run({"enable", "Nope"}), 1, "", "error: no managed plugin named 'Nope'\n");
    expect_output(run({"remove", "GAUGE"}), 1, "", "error: no managed plugin named 'GAUGE'\n");
    expect_output(add("other.bin", {"answer", "--name", "gauge"}), 1, "",
                  "error: plugin 'gauge' is already installed \u2014 run `velto-tui plugins remove gauge` first\n");
    std::filesystem::create_directory(home.path() / "folder");
    expect_output(run({"add", "folder"}), 1, "", "error: not a file: folder\n");
    expect_output(run({"add", "missing.bin", "--", "x"}), 1, "", "error: not a file: missing.bin\n");
    EXPECT_EQ(test::read_text(registry()), registry_text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plugins_dir()), {}), 1);

    expect_output(run({"list"}, /*with_home=*/false), 1, "", "error: could not resolve user config dir\n");

    const std::string broken = "[[plugins]]\nname = \"a\"\n";
    test::write_text(registry(), broken);
    const std::string parse_error = "error: parse " + registry().string() + ": missing field `command`\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{"list"}, {"enable", "a"}, {"disable", "a"},
                                                                  {"remove", "a"}})
        expect_output(run(args), 1, "", parse_error);
    EXPECT_EQ(test::read_text(registry()), broken);
}

INSTANTIATE_TEST_SUITE_P(Variants, PluginsCommand, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sanitized" : "plain"; });

} // namespace
} // namespace velto
