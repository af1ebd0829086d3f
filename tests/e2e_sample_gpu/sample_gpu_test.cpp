// velto-sample from outside: GPUs and per-process video memory from the
// stand-in NVML library on LD_LIBRARY_PATH, CPU sensors (and GPUs when NVML
// has none) from a hardware-monitor server on 127.0.0.1.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/local_server.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

// Declared here so posix_spawnp can hand the test's own environment to the spawned child.
extern char** environ;

namespace velto {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A hardware-monitor server that answers `good_answers` requests with the
// desktop fixture and fails every later one with status 500.
class LocalMonitor {
public:
    // The handler captures this and good_answers by value, and requests_ counts every request,
    // whether it got the fixture or a 500.
    explicit LocalMonitor(int good_answers)
    {
        tree_ = test::read_text(std::string(VELTO_TEST_SOURCE_DIR) + "/unit/data/fixtures/lhm/desktop.json");
        server_.server().Get("/data.json", [this, good_answers](const httplib::Request&, httplib::Response& response) {
            // Post-increment compares the count from before this request: with good_answers 2,
            // requests 0 and 1 get the fixture and request 2 onward gets status 500.
            if (requests_++ < good_answers) {
                response.set_content(tree_, "application/json");
            } else {
                response.status = 500;
            }
        });
        server_.start();
    }
    std::string url() const { return server_.url(); }
    int requests() const { return requests_; }

private:
    std::string tree_;
    // Atomic because the handler may run on a server thread while the test reads requests().
    std::atomic<int> requests_{0};
    test::LocalServer server_; // stopped first, while the tree still exists
};

// A process that idles until the test ends, to stand in for a GPU user.
class IdleChild {
public:
    // If the spawn fails, pid_ stays 0, so the destructor does nothing and pid() returns 0, which
    // the first test asserts against.
    IdleChild()
    {
        char program[] = "sleep";
        char seconds[] = "300";
        char* argv[] = {program, seconds, nullptr};
        // posix_spawnp looks up "sleep" on PATH; argv uses writable char arrays because the call
        // takes char* const[].
        if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    // SIGKILL ends the child and waitpid reaps it, so no zombie outlives the test.
    ~IdleChild()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

private:
    pid_t pid_ = 0;
};

// The bool parameter is passed to bin_path to pick the plain or the sanitized velto-sample build.
class SampleGpu : public ::testing::TestWithParam<bool> {
protected:
    test::TempDir home;

    // Writes the config, runs velto-sample for `cycles` cycles 50 ms apart, and parses stdout as
    // one JSON snapshot per line. The exit code and line count are checked with EXPECT, so a
    // failed run still returns what it printed, and callers ASSERT on the size themselves.
    std::vector<json> sample(const std::string& lhm_url, const std::string& library_dir, int cycles,
                             std::string* log = nullptr)
    {
        // known_ai_processes names a process the tests never start, and dev_processes is empty, so
        // the sleep children are judged only by the VRAM the scenario gives them.
        home.write("velto.toml", "[ai]\n"
                                 "vram_threshold_gb = 1.0\n"
                                 "known_ai_processes = [\"no-such-ai-process\"]\n"
                                 "[categories]\n"
                                 "dev_processes = []\n"
                                 "[lhm]\n"
                                 "url = \"" +
                                     lhm_url + "\"\n");
        test::ProgramOptions options;
        // Both point at the temp dir that also holds velto.toml and the scenario file.
        options.env["XDG_CONFIG_HOME"] = home.path().string();
        options.env["HOME"] = home.path().string();
        // Chooses the folder the NVML library is loaded from; the second test passes the temp dir,
        // which holds no library.
        options.env["LD_LIBRARY_PATH"] = library_dir;
        // The fake rereads this file at init and at every device count, so the scenario only has
        // to exist before sample() starts the program.
        options.env["VELTO_FAKE_NVML_SCENARIO"] = (home / "scenario").string();
        // Info level with styling off keeps log lines as plain text that count_of can match
        // exactly.
        options.env["VELTO_LOG"] = "info";
        options.env["VELTO_LOG_STYLE"] = "never";
        options.cwd = home.path().string();
        auto run = test::run_program(
            test::bin_path("velto-sample", GetParam()),
            {"--config", (home / "velto.toml").string(), "--cycles", std::to_string(cycles), "--interval-ms", "50"},
            options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        if (log) *log = run.err;
        std::vector<json> snapshots;
        std::istringstream lines(run.out);
        // json::parse throws on any line that is not JSON, which fails the test.
        for (std::string line; std::getline(lines, line);) snapshots.push_back(json::parse(line));
        EXPECT_EQ(snapshots.size(), static_cast<std::size_t>(cycles));
        return snapshots;
    }

    // Returns a pointer into snapshot, valid only while snapshot lives, or nullptr when no entry
    // has that pid.
    static const json* process(const json& snapshot, std::uint32_t pid)
    {
        for (const json& p : snapshot["processes"])
            if (p["pid"] == pid) return &p;
        return nullptr;
    }

    static int count_of(const std::string& text, const std::string& what)
    {
        int n = 0;
        // The search resumes at at + 1, so overlapping matches count: "aa" in "aaa" gives 2.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_P(SampleGpu, NvmlGpusAndVramClassifyProcesses)
{
    // `none` appears in no scenario list, so its vram_bytes must stay null. Only heavy's spawn is
    // checked.
    IdleChild heavy, light, none;
    ASSERT_NE(heavy.pid(), 0u);
    // One device. Memory: 25769803776 / 1048576 = 24576 MB total and 4294967296 / 1048576 = 4096
    // MB used. Power: 187500 mW is 187.5 W. Light's compute 1000000000 plus graphics 73741823
    // gives 1073741823.
    home.write("scenario", "device\n"
                           "name Fake RTX 6000\n"
                           "utilization 50\n"
                           "memory 25769803776 4294967296\n"
                           "temperature 64\n"
                           "power_mw 187500\n"
                           "compute " +
                               std::to_string(heavy.pid()) + ":1073741824 " + std::to_string(light.pid()) +
                               ":1000000000\n"
                               "graphics " +
                               std::to_string(light.pid()) + ":73741823\n");
    // 100 good answers is far more than two cycles use, so the monitor never fails in this test.
    LocalMonitor monitor(100);
    std::string log;
    // VELTO_FAKE_NVML_DIR is the folder that holds the fake library.
    auto snapshots = sample(monitor.url(), VELTO_FAKE_NVML_DIR, 2, &log);
    ASSERT_EQ(snapshots.size(), 2u);

    for (const json& snapshot : snapshots) {
        EXPECT_TRUE(snapshot["nvml_available"]);
        // NVML's GPU is the only one: the monitor's graphics card is not added.
        ASSERT_EQ(snapshot["gpus"].size(), 1u);
        EXPECT_EQ(snapshot["gpus"][0], json::parse(R"({"name":"Fake RTX 6000","utilization":50.0,"vram_used_mb":4096.0,
                                                       "vram_total_mb":24576.0,"temperature":64.0,"power_watts":187.5})"));

        // Exactly 1 GiB reaches the threshold; with the GPU busy the workload is inferring.
        const json* at_threshold = process(snapshot, heavy.pid());
        ASSERT_NE(at_threshold, nullptr);
        EXPECT_EQ((*at_threshold)["vram_bytes"], 1073741824u);
        EXPECT_EQ((*at_threshold)["is_ai_workload"], true);
        EXPECT_EQ((*at_threshold)["ai_state"], "Inferring");
        EXPECT_EQ((*at_threshold)["category"], "Ai");

        // Compute and graphics amounts add up to one byte below the threshold.
        const json* below = process(snapshot, light.pid());
        ASSERT_NE(below, nullptr);
        EXPECT_EQ((*below)["vram_bytes"], 1073741823u);
        EXPECT_EQ((*below)["is_ai_workload"], false);
        EXPECT_EQ((*below)["ai_state"], "None");
        EXPECT_EQ((*below)["category"], "None");

        const json* without = process(snapshot, none.pid());
        ASSERT_NE(without, nullptr);
        EXPECT_TRUE((*without)["vram_bytes"].is_null());

        // The CPU readings come from the monitor's desktop fixture even while NVML supplies the
        // GPU.
        EXPECT_EQ(snapshot["cpu"]["temperature"], 45.3);
        EXPECT_EQ(snapshot["cpu"]["power"], 88.2);
    }
    // Exactly one line over two cycles: the success message is logged once, not once per cycle.
    EXPECT_EQ(count_of(log, "velto_sample::data::gpu] NVML initialized successfully"), 1) << log;
}

TEST_P(SampleGpu, WithoutNvmlTheMonitorSuppliesGpusUntilItFails)
{
    // The first two requests get the fixture; every later request gets 500.
    LocalMonitor monitor(2);
    std::string log;
    // A folder without the library: NVML is missing for the run.
    auto snapshots = sample(monitor.url() + "/", home.path().string(), 4, &log);
    ASSERT_EQ(snapshots.size(), 4u);

    for (std::size_t i = 0; i < 4; ++i) {
        const json& snapshot = snapshots[i];
        // Cycles 0 and 1 are served by the monitor; cycles 2 and 3 come after its failure.
        const bool connected = i < 2;
        EXPECT_FALSE(snapshot["nvml_available"]) << i;
        EXPECT_EQ(snapshot["lhm_connected"], connected) << i;
        if (connected) {
            EXPECT_EQ(snapshot["cpu"]["temperature"], 45.3);
            EXPECT_EQ(snapshot["cpu"]["power"], 88.2);
            ASSERT_EQ(snapshot["gpus"].size(), 1u);
            EXPECT_EQ(snapshot["gpus"][0]["name"], "NVIDIA GeForce RTX 4080");
            EXPECT_EQ(snapshot["gpus"][0]["vram_total_mb"], 16384.0f);
        } else {
            EXPECT_TRUE(snapshot["cpu"]["temperature"].is_null()) << i;
            EXPECT_TRUE(snapshot["cpu"]["power"].is_null()) << i;
            EXPECT_TRUE(snapshot["gpus"].empty()) << i;
        }
        // With NVML missing, no process gets a VRAM figure, whether or not the monitor is up.
        for (const json& p : snapshot["processes"]) EXPECT_TRUE(p["vram_bytes"].is_null());
    }
    // The failing request is the last one: the monitor stays off.
    EXPECT_EQ(monitor.requests(), 3);
    // Each warning must appear exactly once across all four cycles.
    EXPECT_EQ(count_of(log, "velto_sample::data::gpu] NVML not available: "), 1) << log;
    EXPECT_EQ(count_of(log, ". GPU data will be disabled."), 1) << log;
    EXPECT_EQ(
        count_of(log, "velto_sample::data] LHM not available at " + monitor.url() + "/, supplemental sensors disabled"),
        1)
        << log;
}

// The generator turns the bool into the test-name suffix "Plain" or "Sanitized".
INSTANTIATE_TEST_SUITE_P(Variants, SampleGpu, ::testing::Values(false, true),
                         [](const auto& variant) { return variant.param ? "Sanitized" : "Plain"; });

} // namespace
} // namespace velto
