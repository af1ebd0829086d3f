// The terminal program's command line, driven from outside.
#include <gtest/gtest.h>

#include "support/fifo.hpp"
#include "support/os_errors.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

namespace velto {
namespace {

using test::bin_path;
using test::run_program;

// The usage line names the program by the file it was started from.
#ifdef _WIN32
const std::string kProgram = "velto-tui.exe";
#else
// The usage text names the program by its file name, so the expected "Usage:" lines are built from
// this.
const std::string kProgram = "velto-tui";
#endif

// The parameter picks which build variant of velto-tui runs; the instantiation at the end names
// the variants.
class CommandLine : public ::testing::TestWithParam<bool> {
protected:
    // The temporary folder stands in for the user's roaming and profile folders and is the working
    // directory. A run therefore reads no real user configuration, and relative paths such as
    // "bad.toml" resolve inside it.
    test::TempDir home;

    test::ProgramRun run(const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        test::ProgramOptions options;
        options.timeout = timeout;
        options.env[test::kRoamingFolderVariable] = home.path().string();
        options.env[test::kProfileFolderVariable] = home.path().string();
        options.env["COLORTERM"] = "truecolor"; // no colour warning and its pause
        options.cwd = home.path().string();
        // The run gets a 60-second timeout unless a test passes another.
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
    EXPECT_NE(help.out.find("Terminal-native system monitor for Windows and Linux\n"), std::string::npos) << help.out;
    // Help must not name a platform that has no build.
    EXPECT_EQ(help.out.find("macOS"), std::string::npos) << "there is no build for it";
    EXPECT_NE(help.out.find("Path to config file"), std::string::npos);

    struct Topic {
        std::vector<std::string> args;
        const char* expected;
    };
    // Help topics can be reached through the `help` subcommand, through `help` under `plugins`,
    // and through `--help` or `-h` after a command. Each one succeeds with nothing on stderr.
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

// `help` with no topic is the help of the command it belongs to, word for word.
TEST_P(CommandLine, HelpSubcommandShowsTheSameHelpAsTheFlag)
{
    // Every `help` form is compared byte for byte with the `--help` form of the same command.
    // "help help" is the help of the `help` subcommand itself.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> same_as;
    } cases[] = {
        {{"help"}, {"--help"}},
        {{"plugins", "help"}, {"plugins", "--help"}},
        {{"help", "plugins", "add"}, {"plugins", "add", "--help"}},
        {{"help", "help"}, {"help", "--help"}},
        {{"plugins", "help", "help"}, {"plugins", "help", "--help"}},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        auto flag = run(c.same_as);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(flag.exit_code, 0) << flag.err;
        EXPECT_EQ(r.out, flag.out);
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    EXPECT_NE(run({"help"}).out.find("Usage: " + kProgram + " [OPTIONS] [SUBCOMMAND]"), std::string::npos);
    EXPECT_NE(run({"plugins", "help"}).out.find("List installed plugins"), std::string::npos);
    EXPECT_NE(run({"help", "help"}).out.find("Usage: " + kProgram + " help"), std::string::npos);
}

TEST_P(CommandLine, PluginsAloneShowsItsHelpOnStandardError)
{
    // `plugins` with no subcommand is an error: it exits 2 and prints its help on stderr, not
    // stdout.
    auto r = run({"plugins"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("List installed plugins"), std::string::npos);
}

TEST_P(CommandLine, ParseErrorsExitWithTwo)
{
    // Every parse error exits 2, writes nothing to stdout, and writes an "error: " line plus the
    // hint to stderr.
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
    // All four spellings of the config option give the same result: exit 1 and a two-level "Caused
    // by" chain naming the key, its line and the type mismatch.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "bad.toml"}, std::vector<std::string>{"--config", "bad.toml"},
          std::vector<std::string>{"--config=bad.toml"}, std::vector<std::string>{"-c=bad.toml"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: Failed to parse config from bad.toml\n\nCaused by:\n"
                         "    0: key `refresh_ms` at line 2\n"
                         "    1: invalid type: string \"fast\", expected u64\n");
    }
    // A named file must be there: no silent defaults.
    auto missing = run({"-c", "missing.toml"});
    EXPECT_EQ(missing.exit_code, 1);
    // The cause is the operating system's own text for a missing file, which the support helper
    // supplies.
    EXPECT_EQ(missing.err,
              "Error: Failed to read config from missing.toml\n\nCaused by:\n    " + test::missing_file_error() + "\n");
}

// A configuration path naming a fifo, a device, a huge file or one nested
// past reason ends promptly with the read or parse error, never a hang or a crash.
TEST_P(CommandLine, UnreadableConfigurationEndsPromptlyWithItsError)
{
#ifdef _WIN32
    // Windows has no fifo, so a listening named pipe takes its place, and NUL serves as the
    // device.
    test::ListeningPipe pipe;
    ASSERT_TRUE(pipe.ok());
    const std::string fifo = pipe.path().string();
    const std::string device = "NUL";
#else
    ASSERT_TRUE(test::make_fifo(home / "fifo.toml"));
    // The relative name resolves in the temporary folder, which is the working directory.
    const std::string fifo = "fifo.toml";
    const std::string device = "/dev/zero";
#endif
    // 5 << 20 is 5 MiB of '#', which is over the 4 MiB limit the report names.
    home.write("huge.toml", std::string(5 << 20, '#'));
    std::string deep = "[general]\nrefresh_ms";
    // 20000 dotted keys nest far beyond the 64 levels the parser allows.
    for (int i = 0; i < 20000; ++i) deep += ".a";
    home.write("deep.toml", deep + " = 1\n");
    const struct {
        std::string path;
        std::string report;
    } cases[] = {
        {fifo, "Error: Failed to read config from " + fifo + "\n\nCaused by:\n    not a regular file\n"},
        {device, "Error: Failed to read config from " + device + "\n\nCaused by:\n    not a regular file\n"},
        {"huge.toml", "Error: Failed to read config from huge.toml\n\nCaused by:\n    file is larger than 4 MiB\n"},
        {"deep.toml", "Error: Failed to parse config from deep.toml\n\nCaused by:\n    TOML parse error at line 2, "
                      "column 1: tables and arrays nested deeper than 64 levels\n"},
    };
    for (const auto& c : cases) {
        // The shorter timeout lets `timed_out` show a hang as a hang, rather than as a wrong exit
        // code.
        auto r = run({"-c", c.path}, std::chrono::seconds(30));
        EXPECT_FALSE(r.timed_out) << c.path;
        EXPECT_EQ(r.exit_code, 1) << c.path;
        EXPECT_EQ(r.err, c.report);
    }
}

TEST_P(CommandLine, LogFilterAndStyleComeFromTheEnvironment)
{
    // The filter and style are optional, so a case can leave them out. The profile folder variable
    // is not set here.
    auto with_env = [&](std::optional<std::string> filter, std::optional<std::string> style) {
        test::ProgramOptions options;
        options.env[test::kRoamingFolderVariable] = home.path().string();
        options.env["VELTO_LOG"] = filter;
        options.env["VELTO_LOG_STYLE"] = style;
        options.env["COLORTERM"] = "truecolor";
        options.cwd = home.path().string();
        return run_program(bin_path("velto-tui", GetParam()), {}, options).err;
    };
    // Without a terminal the program ends at its set-up, after the configuration.
    const std::string line = "velto_tui::config] No velto.toml found, using defaults";
    // With no filter there are no log records, so stderr begins with the raw-mode error.
    EXPECT_TRUE(with_env(std::nullopt, std::nullopt).starts_with("Error: switching raw mode on")); // no records
    EXPECT_NE(with_env("info", "never").find(line), std::string::npos);
    EXPECT_NE(with_env("velto_tui::config=info", "never").find(line), std::string::npos);
    // A filter for another target hides the configuration record.
    EXPECT_EQ(with_env("velto_tui::plugin::store=debug", "never").find(line), std::string::npos); // other targets only
#ifndef _WIN32
    // Windows colours a console through its attributes, which a pipe does not carry.
    const std::string coloured = with_env("info", "always");
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
#endif
    // Style "never" keeps escape sequences out of stderr, whatever the platform.
    EXPECT_EQ(with_env("info", "never").find("\x1b["), std::string::npos);
}

// The instances are named "sanitized" or "plain" after the parameter.
INSTANTIATE_TEST_SUITE_P(Variants, CommandLine, ::testing::ValuesIn(test::kProgramVariants),
                         [](const auto& test) { return test.param ? "sanitized" : "plain"; });

} // namespace
} // namespace velto
