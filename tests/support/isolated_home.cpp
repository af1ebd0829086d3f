// Every unit-test process runs with its own empty per-user folders, so no test
// reads or writes the real ~/.config/velto or %APPDATA%\velto (or starts the
// plugins found there).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

class IsolatedHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_ = velto::test::make_temp_folder("velto-home");
        velto::test::set_environment("HOME", home_.string());
        velto::test::set_environment("XDG_CONFIG_HOME", (home_ / ".config").string());
#ifdef _WIN32
        // In place of the known folders.
        velto::test::set_environment("VELTO_ROAMING_APP_DATA_DIR", (home_ / "AppData" / "Roaming").string());
        velto::test::set_environment("VELTO_LOCAL_APP_DATA_DIR", (home_ / "AppData" / "Local").string());
        velto::test::set_environment("VELTO_PROFILE_DIR", home_.string());
#endif
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

private:
    std::filesystem::path home_;
};

const auto* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

} // namespace
