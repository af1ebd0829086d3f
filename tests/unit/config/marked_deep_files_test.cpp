// Nesting past the depth limit behind byte-order marks, in each of the three
// files Velto reads TOML from, through the reader each program uses.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "plugin/store.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

namespace velto {
namespace {

using test::ScopedEnv;
using test::TempDir;

const std::string kMark = "\xEF\xBB\xBF";

std::string deep_dotted_key()
{
    std::string key = "a";
    for (int i = 0; i < 300000; ++i) key += ".a";
    return key + " = 1\n";
}

std::string deep_table_header()
{
    std::string header = "[a";
    for (int i = 0; i < 300000; ++i) header += ".a";
    return header + "]\n";
}

// What each reader tells of the file: its error, or the settings' notice.
struct File {
    const char* name;
    std::function<std::optional<std::string>(const std::filesystem::path&)> read;
};

const File kFiles[] = {
    {"velto.toml",
     [](const std::filesystem::path& path) -> std::optional<std::string> {
         auto config = load_config(path);
         if (config) return std::nullopt;
         return config.error().full();
     }},
    {"plugins.toml",
     [](const std::filesystem::path& path) -> std::optional<std::string> {
         auto entries = load_managed_plugins(path);
         if (entries) return std::nullopt;
         return entries.error().full();
     }},
    {"settings.toml", [](const std::filesystem::path&) { return load_user_settings_noticed().notice; }},
};

// The TOML library recurses once per level, so such a text must be refused
// before it gets there: one mark is skipped and the nesting past it refused,
// a second mark is a stray character the text stops at.
TEST(MarkedDeepFiles, NestingPastTheLimitBehindByteOrderMarksIsRefusedInEveryFile)
{
    const std::string too_deep = "TOML parse error at line 1, column 1: tables and arrays nested deeper than 64 levels";
    struct Case {
        std::string marks;
        std::string text;
        std::string told; // what the reader's error or notice holds
    };
    const Case cases[] = {
        {kMark, deep_dotted_key(), too_deep},
        {kMark, deep_table_header(), too_deep},
        {kMark + kMark, deep_dotted_key(), "TOML parse error at line 1, column 1: "},
        {kMark + kMark, deep_table_header(), "TOML parse error at line 1, column 1: "},
    };
    TempDir home;
    const ScopedEnv roaming{test::kRoamingFolderVariable, home.path().string()};
    for (const File& file : kFiles) {
        for (const Case& c : cases) {
            const std::filesystem::path path = home.write(std::string("velto/") + file.name, c.marks + c.text);
            const std::optional<std::string> told = file.read(path);
            const std::string where =
                std::string(file.name) + ", " + std::to_string(c.marks.size() / 3) + " mark(s), " + c.text.substr(0, 3);
            ASSERT_TRUE(told.has_value()) << where;
            EXPECT_NE(told->find(c.told), std::string::npos) << where << ": " << told->substr(0, 300);
        }
    }
}

} // namespace
} // namespace velto
