// Where the log goes while the full screen runs, and the words for a state
// folder that cannot be found: in the terms of the system it runs on.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tui/log_file.hpp"

namespace velto {
namespace {

TEST(LogFile, UnderTheStateFolderOrNamedInTheSystemsTerms)
{
    test::TempDir dir;
#ifdef _WIN32
    const char* const variable = "VELTO_LOCAL_APP_DATA_DIR";
    const std::string unresolved = "the local application-data folder (%LOCALAPPDATA%) cannot be found";
#else
    const char* const variable = "XDG_STATE_HOME";
    const std::string unresolved = "neither XDG_STATE_HOME nor HOME is an absolute path";
#endif
    {
        test::ScopedEnv state(variable, dir.path().string());
        EXPECT_EQ(tui::log_file_path().value(), dir / "velto" / "velto.log");
    }
    test::ScopedEnv state(variable, "relative");
#ifndef _WIN32
    test::ScopedEnv home("HOME", "relative");
#endif
    const Result<std::filesystem::path> missing = tui::log_file_path();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().full(), unresolved);
}

} // namespace
} // namespace velto
