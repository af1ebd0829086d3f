// The GPU reader against the scripted stand-in library, loaded by path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/log.hpp"
#include "data/gpu.hpp"
#include "support/os_errors.hpp"
#include "support/temp_dir.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

const std::string kFakeDir = VELTO_FAKE_NVML_DIR;
// The name the library has on this system, in each of the stand-in's folders.
const std::string kFakeLibrary = std::string("/") + kNvmlLibraryName;

class NvmlTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    test::ScopedEnv scenario_{"VELTO_FAKE_NVML_SCENARIO", (dir_ / "scenario").string()};
    test::ScopedEnv call_log_{"VELTO_FAKE_NVML_LOG", (dir_ / "calls").string()};

    // Takes effect at the next init or device count.
    void script(const std::string& scenario) { dir_.write("scenario", scenario); }

    NvmlHandle load(const std::string& scenario, const std::string& folder = kFakeDir)
    {
        script(scenario);
        auto loaded = load_nvml(folder + kFakeLibrary);
        EXPECT_TRUE(loaded.ok()) << loaded.error().full();
        return loaded ? std::move(loaded).value() : nullptr;
    }

    std::vector<std::string> calls() const
    {
        std::istringstream in(test::read_text(dir_ / "calls"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void forget_calls() { fs::remove(dir_ / "calls"); }
};

TEST_F(NvmlTest, ReadsEveryDeviceAndSumsVramPerProcess)
{
    NvmlHandle nvml = load(R"(
device
name Fake RTX 4090
utilization 37
memory 8589934592 2147483648
temperature 61
power_mw 750
compute 100:104857600 200:na
graphics 100:104857600 300:5
device
name Ünïcode GPU
compute 300:10
)");
    ASSERT_TRUE(nvml);
    forget_calls();

    GpuReading reading = collect_nvml_gpus(nvml.get());
    ASSERT_EQ(reading.gpus.size(), 2u);
    const GpuStats& first = reading.gpus[0];
    EXPECT_EQ(first.name, "Fake RTX 4090");
    EXPECT_EQ(first.utilization, 37.0f);
    EXPECT_EQ(first.vram_total_mb, 8192.0f);
    EXPECT_EQ(first.vram_used_mb, 2048.0f);
    EXPECT_EQ(first.temperature, 61.0f);
    EXPECT_EQ(first.power_watts, 0.75f);
    EXPECT_EQ(reading.gpus[1].name, "Ünïcode GPU");
    // A process in both lists counts twice; one the driver cannot measure is present with 0.
    EXPECT_THAT(reading.vram, UnorderedElementsAre(Pair(100u, 209715200u), Pair(200u, 0u), Pair(300u, 15u)));

    const std::vector<std::string> log = calls();
    ASSERT_GE(log.size(), 11u);
    std::vector<std::string> first_device(log.begin(), log.begin() + 11);
    EXPECT_THAT(first_device,
                ElementsAre("nvmlDeviceGetCount_v2", "nvmlDeviceGetHandleByIndex_v2 0", "nvmlDeviceGetName 0 96",
                            "nvmlDeviceGetUtilizationRates 0", "nvmlDeviceGetMemoryInfo 0",
                            "nvmlDeviceGetTemperature 0 0", "nvmlDeviceGetPowerUsage 0",
                            "nvmlDeviceGetComputeRunningProcesses_v3 0 0 null",
                            "nvmlDeviceGetComputeRunningProcesses_v3 0 7 array",
                            "nvmlDeviceGetGraphicsRunningProcesses_v3 0 0 null",
                            "nvmlDeviceGetGraphicsRunningProcesses_v3 0 7 array"));
}

TEST_F(NvmlTest, AFailedReadingIsZeroAndSparesTheOthers)
{
    NvmlHandle nvml = load("device\n");
    ASSERT_TRUE(nvml);
    const std::string full = "utilization 40\nmemory 1048576 1048576\ntemperature 50\npower_mw 2000\n";
    struct Case {
        const char* failure;
        GpuStats expected;
    };
    const Case cases[] = {
        {"utilization_result 3", {"Fake GPU", 0.0f, 1.0f, 1.0f, 50.0f, 2.0f}},
        {"memory_result 3", {"Fake GPU", 40.0f, 0.0f, 0.0f, 50.0f, 2.0f}},
        {"temperature_result 3", {"Fake GPU", 40.0f, 1.0f, 1.0f, 0.0f, 2.0f}},
        {"power_result 3", {"Fake GPU", 40.0f, 1.0f, 1.0f, 50.0f, 0.0f}},
        {"name_result 3", {"NVIDIA GPU 0", 40.0f, 1.0f, 1.0f, 50.0f, 2.0f}},
        {"name_hex 46 ff 46", {"NVIDIA GPU 0", 40.0f, 1.0f, 1.0f, 50.0f, 2.0f}}, // not UTF-8
        {"name", {"", 40.0f, 1.0f, 1.0f, 50.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        script("device\n" + full + c.failure + "\n");
        GpuReading reading = collect_nvml_gpus(nvml.get());
        ASSERT_EQ(reading.gpus.size(), 1u) << c.failure;
        const GpuStats& gpu = reading.gpus[0];
        EXPECT_EQ(gpu.name, c.expected.name) << c.failure;
        EXPECT_EQ(gpu.utilization, c.expected.utilization) << c.failure;
        EXPECT_EQ(gpu.vram_used_mb, c.expected.vram_used_mb) << c.failure;
        EXPECT_EQ(gpu.vram_total_mb, c.expected.vram_total_mb) << c.failure;
        EXPECT_EQ(gpu.temperature, c.expected.temperature) << c.failure;
        EXPECT_EQ(gpu.power_watts, c.expected.power_watts) << c.failure;
    }

    // 96 name bytes and no terminator: the buffer's end is never read past.
    std::string unterminated = "device\nname_hex";
    for (int i = 0; i < 96; ++i) unterminated += " 41";
    script(unterminated + "\n");
    EXPECT_EQ(collect_nvml_gpus(nvml.get()).gpus.at(0).name, "NVIDIA GPU 0");
}

TEST_F(NvmlTest, DevicesAndCountsAreAskedAfreshEveryCycle)
{
    NvmlHandle nvml = load("device\n");
    ASSERT_TRUE(nvml);

    script("device\nhandle_result 2\ncompute 7:1\ndevice\nname_result 2\ncompute 8:1\n");
    GpuReading reading = collect_nvml_gpus(nvml.get());
    ASSERT_EQ(reading.gpus.size(), 1u);
    EXPECT_EQ(reading.gpus[0].name, "NVIDIA GPU 1");
    EXPECT_THAT(reading.vram, UnorderedElementsAre(Pair(8u, 1u)));

    script("device\ncompute 7:1\ndevice\ncompute 8:1\n");
    reading = collect_nvml_gpus(nvml.get());
    EXPECT_EQ(reading.gpus.size(), 2u);
    EXPECT_EQ(reading.vram.size(), 2u);

    script("count_result 3\ndevice\n");
    reading = collect_nvml_gpus(nvml.get());
    EXPECT_TRUE(reading.gpus.empty());
    EXPECT_TRUE(reading.vram.empty());

    script("");
    reading = collect_nvml_gpus(nvml.get());
    EXPECT_TRUE(reading.gpus.empty());
}

TEST_F(NvmlTest, ProcessListsThatCannotBeReadInFullAddNothing)
{
    NvmlHandle nvml = load("device\n");
    ASSERT_TRUE(nvml);
    struct Case {
        const char* compute;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> expected; // graphics pid 1 always adds 1 byte
        bool second_compute_call;
    };
    const Case cases[] = {
        // No processes: the sizing call succeeds and is the only call.
        {"", {{1, 1}}, false},
        {"compute_result 999\ncompute 5:5", {{1, 1}}, false},
        // Room is the count plus 5: six newcomers overflow it, four fit.
        {"compute 5:5\ncompute_appear 6", {{1, 1}}, true},
        {"compute 5:5\ncompute_appear 4",
         {{1, 1}, {5, 5}, {900000, 1048576}, {900001, 1048576}, {900002, 1048576}, {900003, 1048576}},
         true},
        // A library that claims more entries than the array holds: only the array is read.
        {"compute 5:5\ncompute_overreport 1", {{0, 0}, {1, 1}, {5, 5}}, true},
        // A count no system can have is not allocated for.
        {"compute 5:5\ncompute_claim 4294967295", {{1, 1}}, false},
        {"compute 5:5\ncompute_claim 4294967291", {{1, 1}}, false},
    };
    for (const Case& c : cases) {
        script(std::string("device\ngraphics 1:1\n") + c.compute + "\n");
        forget_calls();
        GpuReading reading = collect_nvml_gpus(nvml.get());
        std::vector<std::pair<std::uint32_t, std::uint64_t>> got(reading.vram.begin(), reading.vram.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.compute;
        int compute_calls = 0;
        for (const std::string& call : calls()) compute_calls += call.starts_with("nvmlDeviceGetComputeRunning");
        EXPECT_EQ(compute_calls, c.second_compute_call ? 2 : 1) << c.compute;
    }
}

TEST_F(NvmlTest, LoadFailuresSayWhatFailed)
{
    auto missing = load_nvml((dir_.path() / "nowhere" / kNvmlLibraryName).string());
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error().full(), HasSubstr(test::missing_library_error()));

    auto garbage = load_nvml(dir_.write("garbage.so", "not a library").string());
    ASSERT_FALSE(garbage.ok());
    EXPECT_THAT(garbage.error().full(), HasSubstr("garbage.so"));

    auto without_init = load_nvml(kFakeDir + "/without_init" + kFakeLibrary);
    ASSERT_FALSE(without_init.ok());
    EXPECT_THAT(without_init.error().full(), HasSubstr("nvmlInit_v2 not found"));

    script("init_result 9\ndevice\n");
    auto refused = load_nvml(kFakeDir + kFakeLibrary);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full(), "nvmlInit_v2 returned error code 9");
    // A library that never initialised is released without being shut down.
    EXPECT_THAT(calls(), ElementsAre("nvmlInit_v2"));

    EXPECT_TRUE(collect_nvml_gpus(nullptr).gpus.empty());
}

// The driver's library may sit in one of several places: the first that
// loads is used; when none does, the first place's failure is told.
TEST_F(NvmlTest, LoadsFromTheFirstLocationThatHasTheLibrary)
{
    script("device\nname Second place\n");
    const std::string nowhere = (dir_.path() / "nowhere" / kNvmlLibraryName).string();
    auto found =
        load_nvml(std::vector<std::string>{nowhere, kFakeDir + kFakeLibrary, kFakeDir + "/sparse" + kFakeLibrary});
    ASSERT_TRUE(found.ok()) << found.error().full();
    ASSERT_EQ(collect_nvml_gpus(found->get()).gpus.size(), 1u);
    EXPECT_EQ(collect_nvml_gpus(found->get()).gpus[0].name, "Second place");

    auto missing = load_nvml(std::vector<std::string>{nowhere, (dir_.path() / "elsewhere").string()});
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error().full(), HasSubstr(nowhere));
}

TEST_F(NvmlTest, OpeningLogsOneLineAndClosingShutsDownOnce)
{
    const std::string target = log::target("data::gpu", log::Owner::Program);
    {
        log::ScopedCapture capture;
        script("init_result 9\n");
        EXPECT_EQ(open_nvml(kFakeDir + kFakeLibrary), nullptr);
        EXPECT_THAT(capture.texts(target, log::Level::Warn),
                    ElementsAre("NVML not available: nvmlInit_v2 returned error code 9. GPU data will be disabled."));
        EXPECT_EQ(capture.records().size(), 1u);
    }
    forget_calls();
    log::ScopedCapture capture;
    script("");
    NvmlHandle nvml = open_nvml(kFakeDir + kFakeLibrary);
    ASSERT_TRUE(nvml);
    EXPECT_THAT(capture.texts(target, log::Level::Info), ElementsAre("NVML initialized successfully"));
    EXPECT_EQ(capture.records().size(), 1u);
    close_nvml(std::move(nvml));
    EXPECT_THAT(calls(), ElementsAre("nvmlInit_v2", "nvmlShutdown"));
}

TEST_F(NvmlTest, MissingFunctionsFailOnlyTheirReadings)
{
    NvmlHandle nvml = load("device\nname Named\nutilization 12\nmemory 1048576 1048576\ncompute 4:4\ngraphics 5:5\n",
                           kFakeDir + "/sparse");
    ASSERT_TRUE(nvml);
    GpuReading reading = collect_nvml_gpus(nvml.get());
    ASSERT_EQ(reading.gpus.size(), 1u);
    EXPECT_EQ(reading.gpus[0].name, "NVIDIA GPU 0");
    EXPECT_EQ(reading.gpus[0].utilization, 12.0f);
    EXPECT_EQ(reading.gpus[0].vram_total_mb, 0.0f);
    EXPECT_THAT(reading.vram, UnorderedElementsAre(Pair(4u, 4u)));
}

} // namespace
} // namespace velto
