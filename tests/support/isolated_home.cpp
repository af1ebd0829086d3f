// Every unit-test process runs with its own empty per-user folders, so no test
// reads or writes the real ~/.config/velto or %APPDATA%\velto (or starts the
// plugins found there).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class IsolatedHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velto-home-XXXXXX").string();
        home_ = mkdtemp(pattern.data());
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
#ifdef _WIN32
        // Windows: in place of the known folders.
        setenv("VELTO_ROAMING_APP_DATA_DIR", (home_ / "AppData" / "Roaming").string().c_str(), 1);
        setenv("VELTO_LOCAL_APP_DATA_DIR", (home_ / "AppData" / "Local").string().c_str(), 1);
        setenv("VELTO_PROFILE_DIR", home_.string().c_str(), 1);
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
