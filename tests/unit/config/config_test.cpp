#include <gtest/gtest.h>

#include "config/config.hpp"
#include "core/log.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

namespace velto {
namespace {

using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

Config parse_ok(std::string_view text)
{
    auto config = parse_config(text);
    EXPECT_TRUE(config.ok()) << text << "\n" << (config.ok() ? "" : config.error().full());
    return config.ok() ? std::move(config).value() : Config{};
}

TEST(ConfigRecord, DefaultsAndDerivedLists)
{
    Config c;
    EXPECT_EQ(c.general.refresh_ms, 500u);
    EXPECT_EQ(c.general.history_len, 60u);
    EXPECT_TRUE(c.display.show_temps);
    EXPECT_TRUE(c.display.show_power);
    EXPECT_EQ(c.display.process_count, 10u);
    EXPECT_EQ(c.ai.vram_threshold_gb, 1.0);
    EXPECT_EQ(c.ai.known_ai_processes,
              (std::vector<std::string>{"ollama", "ollama_llama_server", "python", "lm_studio", "claude"}));
    EXPECT_EQ(c.ai.known_ai_processes_lower, c.ai.known_ai_processes);
    EXPECT_EQ(c.lhm.url, "http://localhost:8085");
    EXPECT_EQ(c.categories.dev_processes,
              (std::vector<std::string>{"code", "cargo", "rustc", "node", "npm", "git", "docker", "go"}));
    EXPECT_EQ(c.categories.dev_processes_lower, c.categories.dev_processes);
    EXPECT_TRUE(c.categories.watch_processes.empty());
    EXPECT_TRUE(c.categories.watch_pids.empty());
    EXPECT_FALSE(c.telemetry.enabled);
    EXPECT_TRUE(c.telemetry.endpoint.starts_with("https://"));
    EXPECT_TRUE(c.telemetry.endpoint.ends_with("/api/v1/events"));
    EXPECT_EQ(c.telemetry.flush_interval_secs, 60u);
    EXPECT_TRUE(c.plugins.empty());
}

TEST(ConfigRecord, EveryAllowedFormReads)
{
    struct Case {
        const char* name;
        const char* toml;
        std::uint64_t refresh_ms;
        std::uint64_t history_len;
    };
    const Case cases[] = {
        {"empty", "", 500, 60},
        {"comments only", "# nothing here\n", 500, 60},
        {"table", "[general]\nrefresh_ms = 1000\n", 1000, 60},
        {"inline table", "general = { history_len = 5, refresh_ms = 7 }\n", 7, 5},
        {"dotted keys", "general.refresh_ms = 1000\n", 1000, 60},
        {"array form", "general = [1000, 120]\n", 1000, 120},
        {"short array", "general = [1000]\n", 1000, 60},
        {"long array", "general = [1000, 120, 7]\n", 1000, 120},
        {"unknown keys", "top = 1\n[general]\nrefresh_ms = 9\nRefresh_ms = 3\nother = \"x\"\n[extra]\na = 1\n", 9, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = parse_ok(c.toml);
        EXPECT_EQ(config.general.refresh_ms, c.refresh_ms);
        EXPECT_EQ(config.general.history_len, c.history_len);
    }
}

TEST(ConfigRecord, SectionsAndPluginsReadInFileOrder)
{
    Config c = parse_ok(R"(
plugins = [["demo", "demo.exe"]]

[ai]
vram_threshold_gb = 2
known_ai_processes = []

[lhm]
enabled = false

[categories]
watch_processes = ["Blender"]
watch_pids = [4294967295, 0]
dev_processes_lower = ["ignored"]

[telemetry]
enabled = true
flush_interval_secs = 0
)");
    EXPECT_EQ(c.ai.vram_threshold_gb, 2.0);
    EXPECT_TRUE(c.ai.known_ai_processes.empty());
    EXPECT_EQ(c.lhm.url, "http://localhost:8085");
    EXPECT_EQ(c.categories.watch_pids, (std::vector<std::uint32_t>{4294967295u, 0u}));
    EXPECT_TRUE(c.telemetry.enabled);
    EXPECT_EQ(c.telemetry.flush_interval_secs, 0u);
    ASSERT_EQ(c.plugins.size(), 1u);
    EXPECT_EQ(c.plugins[0], (PluginConfig{"demo", "demo.exe", {}, true, 2000}));

    Config p = parse_ok(R"(
[[plugins]]
name = "a"
command = "/bin/a"
args = ["--port", "9"]
enabled = false
timeout_ms = 10
description = "registry keys are ignored"
version = "1"
author = "x"

[[plugins]]
name = "b"
command = "b"
)");
    ASSERT_EQ(p.plugins.size(), 2u);
    EXPECT_EQ(p.plugins[0], (PluginConfig{"a", "/bin/a", {"--port", "9"}, false, 10}));
    EXPECT_EQ(p.plugins[1].name, "b");
}

TEST(ConfigRecord, ShapeFaultsFailTheWholeDocument)
{
    struct Case {
        const char* toml;
        const char* message; // innermost
    };
    const Case cases[] = {
        {"general = 5", "invalid type: integer `5`, expected struct GeneralConfig"},
        {"display = \"x\"", "invalid type: string \"x\", expected struct DisplayConfig"},
        {"ai = true", "invalid type: boolean `true`, expected struct AiConfig"},
        {"lhm = 1.5", "invalid type: floating point `1.5`, expected struct LhmConfig"},
        {"categories = 1", "invalid type: integer `1`, expected struct CategoriesConfig"},
        {"telemetry = 1", "invalid type: integer `1`, expected struct TelemetryConfig"},
        {"[plugins]\nname = \"a\"", "invalid type: map, expected a sequence"},
        {"plugins = [1]", "invalid type: integer `1`, expected struct PluginConfig"},
        {"[general]\nrefresh_ms = 500.0", "invalid type: floating point `500.0`, expected u64"},
        {"[general]\nrefresh_ms = -1", "invalid value: integer `-1`, expected u64"},
        {"[categories]\nwatch_pids = [4294967296]", "invalid value: integer `4294967296`, expected u32"},
        {"[categories]\nwatch_pids = [-1]", "invalid value: integer `-1`, expected u32"},
        {"[categories]\ndev_processes = \"code\"", "invalid type: string \"code\", expected a sequence"},
        {"[lhm]\nurl = 8085", "invalid type: integer `8085`, expected a string"},
        {"[display]\nshow_temps = \"yes\"", "invalid type: string \"yes\", expected a boolean"},
        {"[[plugins]]\nname = \"a\"", "missing field `command`"},
        {"[[plugins]]\nargs = []", "missing field `name`"},
        {"[[plugins]]\ncommand = \"a\"", "missing field `name`"},
        {"plugins = [[\"demo\"]]", "invalid length 1, expected struct PluginConfig with 5 elements"},
        {"plugins = [[]]", "invalid length 0, expected struct PluginConfig with 5 elements"},
    };
    for (const auto& c : cases) {
        auto result = parse_config(c.toml);
        ASSERT_FALSE(result.ok()) << c.toml;
        EXPECT_EQ(result.error().root_cause(), c.message) << c.toml;
    }

    // The key whose value fails, and where: the innermost key, on the line
    // its value starts.
    struct Located {
        const char* toml;
        std::vector<std::string> chain;
    };
    const Located located[] = {
        {"general = 5", {"key `general` at line 1", "invalid type: integer `5`, expected struct GeneralConfig"}},
        {"# comment\n\n[general]\nhistory_len = 60\nrefresh_ms = \"fast\"",
         {"key `refresh_ms` at line 5", "invalid type: string \"fast\", expected u64"}},
        {"[categories]\nwatch_pids = [\n  1,\n  -1,\n]",
         {"key `watch_pids` at line 2", "invalid value: integer `-1`, expected u32"}},
        {"[[plugins]]\nname = \"a\"\ncommand = \"b\"\ntimeout_ms = \"1s\"",
         {"key `timeout_ms` at line 4", "invalid type: string \"1s\", expected u64"}},
        {"[plugins]\nname = \"a\"", {"key `plugins` at line 1", "invalid type: map, expected a sequence"}},
    };
    for (const auto& c : located) {
        auto result = parse_config(c.toml);
        ASSERT_FALSE(result.ok()) << c.toml;
        EXPECT_EQ(result.error().chain(), c.chain) << c.toml;
    }
    auto duplicate = parse_config("[general]\nrefresh_ms = 1\nrefresh_ms = 2\n");
    ASSERT_FALSE(duplicate.ok());
}

TEST(ConfigRecord, LowercaseNamesIsFullUnicode)
{
    EXPECT_EQ(lowercase_names({"OLLAMA", "ΟΔΟΣ", "Σ", ""}), (std::vector<std::string>{"ollama", "οδος", "σ", ""}));
    EXPECT_TRUE(lowercase_names({}).empty());
}

class ConfigLoading : public ::testing::Test {
protected:
    TempDir cwd;
    TempDir home;
    ScopedEnv xdg{test::kRoamingFolderVariable, home.path().string()};
    ScopedCwd in_cwd{cwd.path()};
    log::ScopedCapture logs;

    std::vector<std::string> info_lines() const { return logs.texts("velto::config", log::Level::Info); }
};

TEST_F(ConfigLoading, NoFileGivesDefaults)
{
    auto c = load_config(std::nullopt);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->general.refresh_ms, 500u);
    EXPECT_EQ(info_lines(), std::vector<std::string>{"No velto.toml found, using defaults"});
}

TEST_F(ConfigLoading, LookupOrder)
{
    home.write("velto/velto.toml", "[general]\nrefresh_ms = 2\n");
    auto per_user = load_config(std::nullopt);
    ASSERT_TRUE(per_user.ok());
    EXPECT_EQ(per_user->general.refresh_ms, 2u);
    EXPECT_EQ(info_lines().back(), "Loaded config from " + (home.path() / "velto" / "velto.toml").string());

    cwd.write("velto.toml", "[general]\nrefresh_ms = 1\n[categories]\nwatch_processes = [\"Blender\"]\n");
    auto local = load_config(std::nullopt);
    ASSERT_TRUE(local.ok());
    EXPECT_EQ(local->general.refresh_ms, 1u);
    EXPECT_EQ(local->categories.watch_processes_lower, std::vector<std::string>{"blender"});
    EXPECT_EQ(info_lines().back(), "Loaded config from velto.toml");

    // An explicit path is the only candidate: one that does not exist is an
    // error, not the defaults, even with files in the default places.
    auto missing = load_config(cwd / "nope.toml");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "Failed to read config from " + (cwd / "nope.toml").string());
    EXPECT_EQ(missing.error().chain().size(), 2u) << missing.error().full();
}

TEST_F(ConfigLoading, ReadAndParseErrorsNameThePath)
{
    std::filesystem::create_directory(cwd / "folder.toml");
    auto folder = load_config(std::filesystem::path("folder.toml"));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message(), "Failed to read config from folder.toml");

    cwd.write("latin1.toml", "name = \"caf\xe9\"\n");
    auto latin1 = load_config(std::filesystem::path("latin1.toml"));
    ASSERT_FALSE(latin1.ok());
    EXPECT_EQ(latin1.error().message(), "Failed to read config from latin1.toml");

    cwd.write("bad.toml", "[general]\nrefresh_ms = \"fast\"\n");
    auto bad = load_config(std::filesystem::path("bad.toml"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().chain(),
              (std::vector<std::string>{"Failed to parse config from bad.toml", "key `refresh_ms` at line 2",
                                        "invalid type: string \"fast\", expected u64"}));

    // A folder named velto.toml in the current folder is chosen and fails;
    // the per-user file is not tried.
    home.write("velto/velto.toml", "");
    std::filesystem::create_directory(cwd / "velto.toml");
    auto shadowed = load_config(std::nullopt);
    ASSERT_FALSE(shadowed.ok());
    EXPECT_EQ(shadowed.error().message(), "Failed to read config from velto.toml");
    EXPECT_TRUE(info_lines().empty());
}

// A byte-order mark at the start, as some editors save one, is no part of
// the first line.
TEST_F(ConfigLoading, AByteOrderMarkOpensTheFile)
{
    cwd.write("velto.toml", "\xEF\xBB\xBF[general]\r\nrefresh_ms = 1500\r\n");
    auto marked = load_config(std::nullopt);
    ASSERT_TRUE(marked.ok()) << marked.error().full();
    EXPECT_EQ(marked->general.refresh_ms, 1500u);
}

// A program that carries on without its configuration says why: an Error
// line with the cause, and the notice for the user.
TEST_F(ConfigLoading, ABrokenFileCarriedOnWithIsLoggedAndNoticed)
{
    struct Case {
        const char* content;
        const char* cause;
    };
    const Case cases[] = {
        {"[general]\nrefresh_ms = \"fast\"\n",
         "Failed to parse config from velto.toml: key `refresh_ms` at line 2: invalid type: string \"fast\", expected "
         "u64"},
        {"[general\n", "Failed to parse config from velto.toml: TOML parse error at line 1, column 9: "},
        {"name = \"caf\xe9\"\n", "Failed to read config from velto.toml: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        cwd.write("velto.toml", c.content);
        const std::size_t errors_before = logs.texts("velto::config", log::Level::Error).size();
        LoadedConfig loaded = load_config_or_defaults();
        EXPECT_EQ(loaded.config.general.refresh_ms, 500u) << c.content;
        EXPECT_EQ(loaded.config.ai.known_ai_processes_lower, lowercase_names(default_known_ai_processes()));
        ASSERT_TRUE(loaded.notice.has_value()) << c.content;
        EXPECT_TRUE(loaded.notice->starts_with(std::string("velto.toml could not be read: ") + c.cause))
            << *loaded.notice;
        EXPECT_TRUE(loaded.notice->ends_with("; defaults in use")) << *loaded.notice;
        const auto errors = logs.texts("velto::config", log::Level::Error);
        ASSERT_EQ(errors.size(), errors_before + 1) << c.content;
        EXPECT_EQ(errors.back(), *loaded.notice);
    }

    std::filesystem::remove(cwd / "velto.toml");
    LoadedConfig none = load_config_or_defaults();
    EXPECT_FALSE(none.notice.has_value());
    cwd.write("velto.toml", "[general]\nrefresh_ms = 2000\n");
    LoadedConfig good = load_config_or_defaults();
    EXPECT_EQ(good.config.general.refresh_ms, 2000u);
    EXPECT_FALSE(good.notice.has_value());
}

TEST_F(ConfigLoading, UnresolvableUserFolderLeavesOnlyTheCurrentFolder)
{
    test::UnresolvedUserFolders unresolved_folders;
    auto c = load_config(std::nullopt);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(info_lines(), std::vector<std::string>{"No velto.toml found, using defaults"});
}

} // namespace
} // namespace velto
