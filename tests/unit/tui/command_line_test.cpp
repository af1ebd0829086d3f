// The terminal program's command line, driven from outside.
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velto {
namespace {

using test::bin_path;
using test::run_program;

class CommandLine : public ::testing::TestWithParam<bool> {
protected:
    test::TempDir home;

    test::ProgramRun run(const std::vector<std::string>& args)
    {
        test::ProgramOptions options;
        options.env["XDG_CONFIG_HOME"] = home.path().string();
        options.env["HOME"] = home.path().string();
        options.env["COLORTERM"] = "truecolor"; // no colour warning and its pause
        options.cwd = home.path().string();
        return run_program(bin_path("velto-tui", GetParam()), args, options);
    }
};

TEST_P(CommandLine, HelpAndVersionGoToStandardOutput)
{
    auto version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "velto 1.5.1\n");
    EXPECT_EQ(run({"-V"}).out, "velto 1.5.1\n");

    auto help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Terminal-native system monitor for Windows, Linux, and macOS"), std::string::npos);
    EXPECT_NE(help.out.find("Path to config file"), std::string::npos);

    struct Topic {
        std::vector<std::string> args;
        const char* expected;
    };
    const Topic topics[] = {
        {{"help", "plugins"}, "Manage installed plugins (list / add / remove / enable / disable)"},
        {{"plugins", "help", "add"}, "Path to the plugin binary to install"},
        {{"plugins", "add", "--help"}, "Optional CLI arguments passed to the plugin on every spawn"},
        {{"plugins", "remove", "-h"}, "Plugin name as shown by `plugins list`"},
    };
    for (const auto& t : topics) {
        auto r = run(t.args);
        EXPECT_EQ(r.exit_code, 0) << t.args.back();
        EXPECT_NE(r.out.find(t.expected), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST_P(CommandLine, PluginsAloneShowsItsHelpOnStandardError)
{
    auto r = run({"plugins"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("List installed plugins"), std::string::npos);
}

TEST_P(CommandLine, ParseErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> bad = {
        {"-c"},
        {"--bogus"},
        {"extra"},
        {"plugins", "list", "-c", "x.toml"}, // the option belongs before the subcommand
        {"plugins", "add"},
        {"plugins", "add", "p", "x"}, // plugin arguments need the separator
        {"plugins", "add", "p", "x", "--", "y"},
        {"plugins", "enable"},
        {"plugins", "remove", "a", "b"},
        {"plugins", "--version"},
        {"plugins", "frobnicate"},
        {"help", "nothing"},
    };
    for (const auto& args : bad) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("For more information, try '--help'."), std::string::npos) << r.err;
    }
}

TEST_P(CommandLine, ConfigurationErrorsEndWithTheChainAndOne)
{
    home.write("bad.toml", "[general]\nrefresh_ms = \"fast\"\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c", "bad.toml"},
                                                  std::vector<std::string>{"--config", "bad.toml"},
                                                  std::vector<std::string>{"--config=bad.toml"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: Failed to parse config from bad.toml\n\nCaused by:\n"
                         "    invalid type: string \"fast\", expected u64\n");
    }
    // A named file that does not exist is no error: the program goes on,
    // here to the terminal, which a pipe is not.
    auto missing = run({"-c", "missing.toml"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Error: switching raw mode on\n\nCaused by:\n    standard input is not a terminal\n");
}

TEST_P(CommandLine, LogFilterAndStyleComeFromTheEnvironment)
{
    auto with_env = [&](std::optional<std::string> filter, std::optional<std::string> style) {
        test::ProgramOptions options;
        options.env["XDG_CONFIG_HOME"] = home.path().string();
        options.env["VELTO_LOG"] = filter;
        options.env["VELTO_LOG_STYLE"] = style;
        options.env["COLORTERM"] = "truecolor";
        options.cwd = home.path().string();
        return run_program(bin_path("velto-tui", GetParam()), {}, options).err;
    };
    // Without a terminal the program ends at its set-up, after the configuration.
    const std::string line = "velto_tui::config] No velto.toml found, using defaults";
    EXPECT_TRUE(with_env(std::nullopt, std::nullopt).starts_with("Error: switching raw mode on")); // no records
    EXPECT_NE(with_env("info", "never").find(line), std::string::npos);
    EXPECT_NE(with_env("velto_tui::config=info", "never").find(line), std::string::npos);
    EXPECT_EQ(with_env("velto_tui::plugin::store=debug", "never").find(line), std::string::npos); // other targets only
    const std::string coloured = with_env("info", "always");
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
    EXPECT_EQ(with_env("info", "never").find("\x1b["), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Variants, CommandLine, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sanitized" : "plain"; });

} // namespace
} // namespace velto
