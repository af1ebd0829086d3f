// velto-sample.exe on this machine: two snapshots in the shape every system
// prints, with this machine's processors, memory, interfaces and host name.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/machine_processors.hpp"
#include "platform/host.hpp"
#include "platform/windows/devices.hpp"
#include "support/snapshot_shape.hpp"

namespace velto {
namespace {

using Json = nlohmann::ordered_json;

std::filesystem::path own_folder()
{
    // A buffer of 32768 wide characters fits long paths; it is cut to the length returned, which
    // leaves it empty if the call fails.
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

// velto-sample.exe of the same build: beside the tests or in the build's bin folder.
std::filesystem::path sample_program()
{
    // Walks from the tests' folder up to the root, checking each folder and its bin subfolder; the
    // loop ends when a folder is its own parent, and an empty path means none was found.
    for (std::filesystem::path folder = own_folder(); !folder.empty() && folder != folder.parent_path();
         folder = folder.parent_path()) {
        for (const auto& candidate : {folder / "velto-sample.exe", folder / "bin" / "velto-sample.exe"})
            if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

// Standard output of the command, read to its end.
std::string output_of(const std::wstring& command)
{
    std::string out;
    // Binary mode hands the output over byte for byte; carriage returns are dropped per line
    // below. A pipe that fails to open gives empty output.
    FILE* pipe = ::_wpopen(command.c_str(), L"rb");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::_pclose(pipe);
    return out;
}

TEST(WindowsSample, PrintsTwoSnapshotsOfThisMachine)
{
    const std::filesystem::path program = sample_program();
    ASSERT_FALSE(program.empty()) << "velto-sample.exe not found near " << own_folder().string();
    // No hardware monitor answers on the discard port.
    const std::filesystem::path config = std::filesystem::temp_directory_path() / "velto-sample-test.toml";
    // The config file holds only the [lhm] url setting.
    std::ofstream(config) << "[lhm]\nurl = \"http://127.0.0.1:9\"\n";
    // The whole command line in quotes: the command interpreter strips the outer pair.
    const std::string out = output_of(L"\"\"" + program.wstring() + L"\" --config \"" + config.wstring() +
                                      L"\" --cycles 2 --interval-ms 300\"");
    // output_of reads to the end of the command's output, so the config can be removed once it
    // returns.
    std::filesystem::remove(config);

    std::vector<Json> snapshots;
    std::istringstream lines(out);
    // Every output line must parse as one JSON object, after a trailing carriage return from CRLF
    // endings is removed; --cycles 2 must yield exactly two of them.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A parse failure shows at most the line's first 200 characters.
        ASSERT_NO_THROW(snapshots.push_back(Json::parse(line))) << line.substr(0, 200);
    }
    ASSERT_EQ(snapshots.size(), 2u) << out.substr(0, 400);

    // The snapshot's total_gb must match the physical memory reported here divided by 2^30, to
    // within 0.01.
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
    // The interfaces the snapshot must list are exactly the table's rows that counted_interface
    // accepts; an unreadable table gives an empty set.
    std::set<std::string> active_interfaces;
    for (const platform::win::InterfaceRow& row :
         platform::win::read_interface_table().value_or(std::vector<platform::win::InterfaceRow>{}))
        if (platform::win::counted_interface(row)) active_interfaces.insert(row.name);

    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i));
        const Json& s = snapshots[i];
        // The snapshot's key paths must match the shape every system prints.
        EXPECT_EQ(test::key_paths(s), test::expected_snapshot_key_paths(s));

        // One per-core load for each logical processor of this machine.
        EXPECT_EQ(s["cpu"]["per_core_load"].size(), test::machine_processor_count());
        const double total_load = s["cpu"]["total_load"].get<double>();
        EXPECT_GE(total_load, 0.0);
        EXPECT_LE(total_load, 100.0);
        EXPECT_NEAR(s["memory"]["total_gb"].get<double>(), static_cast<double>(memory.ullTotalPhys) / (1 << 30), 0.01);
        EXPECT_GT(s["memory"]["used_gb"].get<double>(), 0.0);
        EXPECT_EQ(s["hostname"], platform::host_name().value_or(""));

        std::set<std::string> listed_interfaces;
        for (const Json& adapter : s["network"]["interfaces"]) listed_interfaces.insert(adapter["name"]);
        EXPECT_EQ(listed_interfaces, active_interfaces);

        bool self_seen = false;
        // The sample program must see itself among the processes it lists.
        for (const Json& process : s["processes"]) self_seen |= process["name"] == "velto-sample.exe";
        EXPECT_TRUE(self_seen);
    }
    // The second snapshot measures processors against the first.
    EXPECT_GT(snapshots[1]["cpu"]["total_load"].get<double>(), 0.0);
}

} // namespace
} // namespace velto

#endif
