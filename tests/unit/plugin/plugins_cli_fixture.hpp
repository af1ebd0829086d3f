/*
 * Runs the `velto-tui plugins` subcommand of the build chosen by the test's bool parameter, inside
 * a temporary home that stands in for the per-user folders. `run` builds the environment and
 * working folder, and `add` stages a copy of the fake plugin before calling `run`. `expect_output`
 * checks the exit code, stdout and stderr together. Because the fixture derives from
 * `PluginHostTest`, every test also ends with the check that no plugin process is left.
 */
#pragma once
// `velto-tui plugins ...` run from outside on a temporary per-user folder, in
// each build of the program.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/error_text.hpp"
#endif

#include "plugin_test_support.hpp"
#include "support/run_program.hpp"
#include "support/user_folders.hpp"

namespace velto::test {

// Windows refuses to delete the file of a program that runs; Linux unlinks it.
#ifdef _WIN32
inline constexpr bool kRunningProgramFileIsKept = true;
inline std::string access_denied_error() { return platform::win::os_error_text(ERROR_ACCESS_DENIED); }
#else
inline constexpr bool kRunningProgramFileIsKept = false;
inline std::string access_denied_error() { return "Permission denied (os error 13)"; }
#endif

// Fills the `{}` placeholder with the plugin name, so "Gauge" yields "...`velto-tui plugins
// disable Gauge` to...".
inline std::string restart_line(const std::string& name)
{
    std::string line = "Running Velto programs start it at their next refresh. Use `velto-tui plugins disable {}` to "
                       "turn it off without uninstalling.\n";
    line.replace(line.find("{}"), 2, name);
    return line;
}

class PluginsCommand : public PluginHostTest, public ::testing::WithParamInterface<bool> {
protected:
    ProgramRun run(const std::vector<std::string>& args, bool with_home = true)
    {
#ifdef _WIN32
        // Any value but an absolute path stands for a folder that is not there.
        const std::optional<std::string> no_home = "unresolved";
#else
        // Elsewhere the folder variables get no value at all.
        const std::optional<std::string> no_home = std::nullopt;
#endif
        ProgramOptions options;
        // Both variables name the same temp home, so the registry and the plugins folder both land
        // under `home/velto`.
        options.env[kRoamingFolderVariable] = with_home ? std::optional(home.path().string()) : no_home;
        options.env[kProfileFolderVariable] = with_home ? std::optional(home.path().string()) : no_home;
        options.env["VELTO_LOG"] = std::nullopt;
        // Relative arguments such as `notes.txt` resolve against the temp home.
        options.cwd = home.path().string();
        std::vector<std::string> full{"plugins"};
        full.insert(full.end(), args.begin(), args.end());
        return run_program(bin_path("velto-tui", GetParam()), full, options);
    }

    // `velto-tui plugins add <fake plugin copy> -- <mode> --pid-dir <dir> <extra...>`
    ProgramRun add(const std::string& file_name, std::vector<std::string> plugin_args)
    {
        const auto source = home.path() / "downloads" / file_name;
        std::filesystem::create_directories(source.parent_path());
        std::filesystem::copy_file(fake_plugin_path(), source, std::filesystem::copy_options::overwrite_existing);
        // Needs at least the mode argument. It turns `{"answer", "--name", "X"}` into `{"answer",
        // "--pid-dir", dir, "--name", "X"}`, so the pid folder always follows the mode.
        plugin_args.insert(plugin_args.begin() + 1, {"--pid-dir", pid_dir().string()});
        std::vector<std::string> args{"add", source.string(), "--"};
        args.insert(args.end(), plugin_args.begin(), plugin_args.end());
        return run(args);
    }

    std::filesystem::path plugins_dir() const { return home.path() / "velto" / "plugins"; }
    std::filesystem::path registry() const { return home.path() / "velto" / "plugins.toml"; }

    static void expect_output(const ProgramRun& r, int code, const std::string& out, const std::string& err = "")
    {
        EXPECT_EQ(r.exit_code, code);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
    }

    TempDir home;
};

} // namespace velto::test
