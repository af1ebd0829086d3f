#pragma once
// The user settings' tests: a per-user folder of their own and the settings
// module's log records.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

namespace velto::test {

class SettingsFixture : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv xdg{kRoamingFolderVariable, home.path().string()};
    log::ScopedCapture logs;

    std::filesystem::path file() const { return home.path() / "velto" / "settings.toml"; }
    std::vector<std::string> info_lines() const { return logs.texts("velto::settings", log::Level::Info); }
};

} // namespace velto::test
