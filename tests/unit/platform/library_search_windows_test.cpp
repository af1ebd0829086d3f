// Where libraries are loaded from on Windows: a library dropped into the
// folder Velto is started from is never loaded, by name or by anyone.
#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/gpu.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/windows/library_search.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLibrarySearch, ABareNameIsLookedForInTheSystemFolderAloneAPathInItsOwnFolder)
{
    // Neither the current folder nor PATH, for any load of the process.
    EXPECT_EQ(platform::win::kProcessLibrarySearch, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));

    const platform::win::LibraryLoad bare = platform::win::library_load(L"nvml.dll");
    EXPECT_EQ(bare.file, L"nvml.dll");
    EXPECT_EQ(bare.flags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));

    const test::TempDir dir;
    const test::ScopedCwd cwd(dir.path());
    struct Case {
        const wchar_t* name;
        fs::path expected;
    };
    const Case paths[] = {
        {L"C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvml.dll",
         L"C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvml.dll"},
        {L"C:/drivers/nvml.dll", L"C:\\drivers\\nvml.dll"},
        // A relative path is made absolute: the loader looks beside it only then.
        {L"lib\\nvml.dll", fs::current_path() / L"lib" / L"nvml.dll"},
        {L".\\nvml.dll", fs::current_path() / L"nvml.dll"},
    };
    for (const Case& c : paths) {
        SCOPED_TRACE(fs::path(c.name).string());
        const platform::win::LibraryLoad load = platform::win::library_load(c.name);
        EXPECT_EQ(fs::path(load.file).lexically_normal(), c.expected.lexically_normal());
        EXPECT_EQ(load.flags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
}

// A folder holding the stand-in management library under its real name, as
// a download folder could.
class PlantedLibrary : public ::testing::Test {
protected:
    test::TempDir dir_;
    fs::path planted_ = dir_.path() / kNvmlLibraryName;
    void SetUp() override { fs::copy_file(fs::path(VELTO_FAKE_NVML_DIR) / kNvmlLibraryName, planted_); }
};

TEST_F(PlantedLibrary, IsNotLoadedFromTheCurrentFolder)
{
    const test::ScopedCwd cwd(dir_.path());
    auto by_name = platform::DynamicLibrary::open(kNvmlLibraryName);
    EXPECT_FALSE(by_name.ok()) << "loaded from the current folder";
    // Nor by a plain load of the system's, which follows the process's search.
    HMODULE plain = ::LoadLibraryW(L"nvml.dll");
    EXPECT_EQ(plain, nullptr) << "loaded from the current folder";
    if (plain) ::FreeLibrary(plain);
    // By its path it is found: the caller chose that folder.
    auto by_path = platform::DynamicLibrary::open(planted_.string());
    EXPECT_TRUE(by_path.ok()) << by_path.error().full();
}

TEST_F(PlantedLibrary, VeltoStartedFromItsFolderReadsNoGpu)
{
    const test::TempDir scenario;
    const fs::path scenario_file = scenario.write("scenario", "device\nname Planted GPU\n");
    test::ProgramOptions options;
    options.cwd = dir_.path().string();
    options.env["VELTO_FAKE_NVML_SCENARIO"] = scenario_file.string();
    const fs::path config = scenario.write("velto.toml", "[lhm]\nurl = \"http://127.0.0.1:9\"\n");
    const test::ProgramRun run =
        test::run_program(test::bin_path("velto-sample"), {"--config", config.string(), "--cycles", "1"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json snapshot = nlohmann::json::parse(run.out);
    EXPECT_EQ(snapshot["nvml_available"], false);
    EXPECT_TRUE(snapshot["gpus"].empty()) << snapshot["gpus"].dump();
}

TEST(WindowsLibrarySearch, TheManagementLibraryIsLookedForWhereTheDriverPutsIt)
{
    const std::vector<std::string> locations = platform::nvml_library_locations();
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0], "nvml.dll"); // the system folder, by the search above
    const fs::path driver_folder_copy(locations[1]);
    EXPECT_TRUE(driver_folder_copy.is_absolute());
    EXPECT_EQ(driver_folder_copy.filename(), "nvml.dll");
    EXPECT_EQ(driver_folder_copy.parent_path().filename(), "NVSMI");
}

} // namespace
} // namespace velto

#endif
