// Every unit-test process runs with its own empty per-user folders, so no test
// reads or writes the real ~/.config/velto (or starts the plugins found there).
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
