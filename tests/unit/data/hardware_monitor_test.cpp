// The hardware-monitor client against a local server on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "data/hardware_monitor.hpp"
#include "data/hardware_monitor_fetch.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/canned_server.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::CannedAnswer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kTinyTree = R"({"id":0,"Text":"Sensor"})";

std::string desktop_tree()
{
    auto text = platform::read_file(std::string(VELTO_TEST_SOURCE_DIR) + "/unit/data/fixtures/lhm/desktop.json");
    EXPECT_TRUE(text.ok());
    return text ? *text : "";
}

// A monitor on a free loopback port with canned answers by path, which
// records the paths it was asked for.
class LocalMonitor {
public:
    explicit LocalMonitor(const std::map<std::string, test::CannedAnswer>& answers)
    {
        for (const auto& [path, answer] : answers) server_.answer(path, answer);
        server_.start();
    }

    std::string url() const { return server_.url(); }
    void answer(const std::string& path, test::CannedAnswer answer) { server_.answer(path, std::move(answer)); }
    std::vector<std::string> paths()
    {
        std::vector<std::string> asked;
        for (const test::SeenRequest& request : server_.requests()) asked.push_back(request.path);
        return asked;
    }

private:
    test::CannedServer server_;
};

TEST(HardwareMonitorFetch, RequestsDataJsonUnderTheAddress)
{
    struct Case {
        const char* configured;
        const char* request;
    };
    const Case cases[] = {
        {"http://localhost:8085", "http://localhost:8085/data.json"},
        {"http://localhost:8085/", "http://localhost:8085/data.json"},
        {"http://localhost:8085///", "http://localhost:8085/data.json"},
        {"http://host/base/", "http://host/base/data.json"},
        {"", "/data.json"},
        {"///", "/data.json"},
    };
    for (const Case& c : cases) EXPECT_EQ(lhm_request_url(c.configured), c.request) << c.configured;

    LocalMonitor monitor({{"/data.json", CannedAnswer(200, kTinyTree)},
                          {"/base/data.json", CannedAnswer(200, R"({"id":5,"Text":"Based"})")}});
    auto plain = fetch_lhm_tree(monitor.url() + "//");
    ASSERT_TRUE(plain.ok()) << plain.error().full();
    EXPECT_EQ(plain->text, "Sensor");
    auto based = fetch_lhm_tree(monitor.url() + "/base/");
    ASSERT_TRUE(based.ok()) << based.error().full();
    EXPECT_EQ(based->text, "Based");
    EXPECT_THAT(monitor.paths(), ElementsAre("/data.json", "/base/data.json"));
}

TEST(HardwareMonitorFetch, EveryFailureNamesItsStage)
{
    // A small cap keeps the transfers quick on a busy machine; the cap logic is the same.
    constexpr std::size_t cap = 256 * 1024;
    const std::string exactly_cap = kTinyTree + std::string(cap - kTinyTree.size(), ' ');
    const std::string one_over_cap = exactly_cap + " ";
    LocalMonitor monitor({
        {"/missing/data.json", CannedAnswer(404)},
        {"/broken/data.json", CannedAnswer(500, R"({"id":0,"Text":"Sensor"})")},
        {"/garbage/data.json", CannedAnswer(200, "<html>not json</html>")},
        {"/bom/data.json", CannedAnswer(200, "\xEF\xBB\xBF" + kTinyTree)},
        {"/number/data.json",
         CannedAnswer(200, R"({"id":0,"Text":"S","Children":[{"id":1,"Text":"T","Value":45.3}]})")},
        {"/exact/data.json", CannedAnswer(200, exactly_cap)},
        {"/large/data.json", CannedAnswer(200, one_over_cap)},
        // No declared length: the cap must hold while the body streams in.
        {"/endless/data.json", CannedAnswer(200, std::string(16 * cap, ' ')).streamed()},
        {"/bad-utf8/data.json", CannedAnswer(200, "{\"id\":0,\"Text\":\"GPU \xff\"}")},
    });
    const std::string connect = "Failed to connect to LHM at ";
    struct Case {
        std::string path;
        std::string outer; // empty: the tree reads
    };
    const Case cases[] = {
        {"/missing", connect + monitor.url() + "/missing/data.json"},
        {"/broken", connect + monitor.url() + "/broken/data.json"},
        {"/garbage", "Failed to parse LHM JSON response"},
        {"/bom", "Failed to parse LHM JSON response"},
        {"/number", "Failed to parse LHM JSON response"},
        {"/exact", ""},
        {"/large", "Failed to read LHM response body"},
        {"/endless", "Failed to read LHM response body"},
        {"/bad-utf8", ""},
    };
    for (const Case& c : cases) {
        auto tree = fetch_lhm_tree(monitor.url() + c.path, cap);
        if (c.outer.empty()) {
            EXPECT_TRUE(tree.ok()) << c.path << ": " << tree.error().full();
        } else {
            ASSERT_FALSE(tree.ok()) << c.path;
            EXPECT_EQ(tree.error().message(), c.outer) << c.path;
            EXPECT_GT(tree.error().chain().size(), 1u) << c.path; // the cause stays underneath
        }
    }
    EXPECT_EQ(fetch_lhm_tree(monitor.url() + "/bad-utf8")->text, "GPU \uFFFD");
    EXPECT_THAT(fetch_lhm_tree(monitor.url() + "/large", cap).error().full(), HasSubstr("larger than 262144 bytes"));
    EXPECT_EQ(kLhmMaxBodyBytes, 10u * 1024 * 1024);
}

TEST(HardwareMonitorFetch, UnreachableOrUnusableAddressesFailToConnect)
{
    std::string closed_url;
    {
        LocalMonitor gone({{"/data.json", CannedAnswer(200, kTinyTree)}});
        closed_url = gone.url();
    }
    // A local file is no hardware monitor, even when it holds a valid tree.
    const auto dir =
        std::filesystem::temp_directory_path() / ("velto-lhm-file-" + std::to_string(platform::current_process_id()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(platform::write_file_atomically(dir / "data.json", kTinyTree).ok());

    const std::pair<std::string, std::string> cases[] = {
        {closed_url, closed_url + "/data.json"},
        {"", "/data.json"},
        {"//", "/data.json"},
        {"file://" + dir.string(), "file://" + dir.string() + "/data.json"},
        {"http://127.0.0.1:99999", "http://127.0.0.1:99999/data.json"},
    };
    for (const auto& [configured, request] : cases) {
        auto tree = fetch_lhm_tree(configured);
        ASSERT_FALSE(tree.ok()) << configured;
        EXPECT_EQ(tree.error().message(), "Failed to connect to LHM at " + request);
    }
    std::filesystem::remove_all(dir);
}

TEST(HardwareMonitorFetch, SlowAnswersTimeOutAfterTwoSeconds)
{
    // A server per case: one answer's wait must not hold up the next.
    struct Case {
        std::string path;
        CannedAnswer answer;
        std::string outer;
    };
    const Case cases[] = {
        {"/slow-head", CannedAnswer(200, kTinyTree).delayed(3000ms), "Failed to connect to LHM at "},
        {"/slow-body", CannedAnswer(200, kTinyTree).streamed().stalled_after(10, 3000ms),
         "Failed to read LHM response body"},
    };
    for (const Case& c : cases) {
        LocalMonitor monitor({{c.path + "/data.json", c.answer}});
        const auto started = std::chrono::steady_clock::now();
        auto tree = fetch_lhm_tree(monitor.url() + c.path);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(tree.ok()) << c.path;
        const std::string outer = c.outer.ends_with(" at ") ? c.outer + monitor.url() + c.path + "/data.json" : c.outer;
        EXPECT_EQ(tree.error().message(), outer);
        // Not how much sooner: a busy machine may be late with the end of
        // the wait. The answer, complete 3 s after the request came, would
        // have been read by a client that waited for it.
        EXPECT_GE(took, 1900ms) << c.path;
    }
}

TEST(HardwareMonitor, ReadsSensorsUntilTheFirstFailureThenStaysOff)
{
    const std::string tree = desktop_tree();
    LocalMonitor monitor({{"/data.json", CannedAnswer(200, tree)}});
    HardwareMonitorState state;

    std::vector<GpuStats> gpus;
    HardwareMonitorReading first = read_hardware_monitor(monitor.url(), state, gpus);
    EXPECT_TRUE(first.connected);
    EXPECT_EQ(first.cpu_temperature, 45.3f);
    EXPECT_EQ(first.cpu_power, 88.2f);
    ASSERT_EQ(gpus.size(), 1u);
    EXPECT_EQ(gpus[0].name, "NVIDIA GeForce RTX 4080");
    EXPECT_EQ(gpus[0].utilization, 33.0f);

    // GPUs from NVML stay the only ones; the processor is still read.
    std::vector<GpuStats> from_nvml = {GpuStats{"NVML GPU", 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}};
    HardwareMonitorReading second = read_hardware_monitor(monitor.url() + "/", state, from_nvml);
    EXPECT_TRUE(second.connected);
    EXPECT_EQ(second.cpu_temperature, 45.3f);
    ASSERT_EQ(from_nvml.size(), 1u);
    EXPECT_EQ(from_nvml[0].name, "NVML GPU");

    monitor.answer("/data.json", CannedAnswer(500, tree));
    log::ScopedCapture capture;
    std::vector<GpuStats> untouched = {GpuStats{"kept"}};
    HardwareMonitorReading failed = read_hardware_monitor(monitor.url() + "//", state, untouched);
    EXPECT_FALSE(failed.connected);
    EXPECT_FALSE(failed.cpu_temperature);
    EXPECT_FALSE(failed.cpu_power);
    EXPECT_TRUE(state.disabled);
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0].name, "kept");

    // The server is back, but is not asked again.
    monitor.answer("/data.json", CannedAnswer(200, tree));
    std::vector<GpuStats> none;
    HardwareMonitorReading later = read_hardware_monitor(monitor.url(), state, none);
    EXPECT_FALSE(later.connected);
    EXPECT_FALSE(later.cpu_temperature);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(monitor.paths().size(), 3u);

    // One line, at Info, with the address as configured; the error itself is not written.
    EXPECT_THAT(capture.texts(log::target("data", log::Owner::Program), log::Level::Info),
                ElementsAre("LHM not available at " + monitor.url() + "//, supplemental sensors disabled"));
    EXPECT_EQ(capture.records().size(), 1u);
}

TEST(HardwareMonitor, AnEmptyTreeIsAConnectionWithoutReadings)
{
    LocalMonitor monitor({{"/data.json", CannedAnswer(200, kTinyTree)}});
    HardwareMonitorState state;
    std::vector<GpuStats> gpus;
    for (int cycle = 0; cycle < 2; ++cycle) {
        HardwareMonitorReading reading = read_hardware_monitor(monitor.url(), state, gpus);
        EXPECT_TRUE(reading.connected);
        EXPECT_FALSE(reading.cpu_temperature);
        EXPECT_FALSE(reading.cpu_power);
        EXPECT_TRUE(gpus.empty());
    }
    EXPECT_FALSE(state.disabled);
}

} // namespace
} // namespace velto
