// The exact JSON form of a snapshot.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "data/snapshot.hpp"

namespace velto {
namespace {

// Quiet NaN and infinity stand in for readings that failed; the expected texts below show every
// non-finite float or double written as JSON null rather than as a bare token.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a row with only pid and name set, so each case changes just the fields it is about; the
// expected texts show the defaults as zero CPU and memory, vram_bytes null, and ai_state and
// category "None".
ProcessStats process(std::uint32_t pid, std::string name)
{
    ProcessStats p;
    p.pid = pid;
    p.name = std::move(name);
    return p;
}

// A default Snapshot still writes every key, in a fixed order, with empty arrays, 0.0 for numbers
// and null for the absent temperature and power. The plugin entry pushed below shows up nowhere in
// the expected text, so plugins are not part of this form.
TEST(SnapshotJson, EmptySnapshotHasEveryKeyInOrder)
{
    Snapshot empty;
    // The hostname holds a non-ASCII letter, a quote and a backslash: the quote and backslash come
    // out escaped while the UTF-8 letter passes through unchanged.
    empty.hostname = "höst \"one\"\\";
    empty.plugins.push_back({});
    // Compared as one exact string, so a key that is added, renamed or moved in the serializer has
    // to be changed here as well.
    EXPECT_EQ(serialize_snapshot(empty),
              R"({"cpu":{"name":"","total_load":0.0,"per_core_load":[],"temperature":null,"power":null},)"
              R"("memory":{"used_percent":0.0,"used_gb":0.0,"total_gb":0.0,"swap_used_percent":0.0},)"
              R"("gpus":[],"network":{"interfaces":[]},)"
              R"("disk":{"devices":[],"total_read_bytes_per_sec":0.0,"total_write_bytes_per_sec":0.0},)"
              R"("processes":[],"nvml_available":false,"lhm_connected":false,"hostname":"höst \"one\"\\"})");
}

TEST(SnapshotJson, FullSnapshotWithFloatRulesAndNonFiniteNumbersAsNull)
{
    Snapshot s;
    // Per-core loads mix NaN and infinity between finite values; each non-finite entry becomes
    // null in its own place, so the array keeps all four slots. Whole floats such as 45.0f come
    // out with a ".0", and 0.1f comes out as "0.1", not with the float's full digits.
    s.cpu = {"CPU\tX", 45.0f, {0.1f, kNaN, 12.5f, kInf}, 61.5f, std::nullopt};
    s.memory = {50.0f, 7.75f, 15.5f, 0.0f};
    // Only the NaN temperature turns into null; the other fields of the same GPU stay numbers.
    s.gpus = {{"GPU", 20.5f, 1024.0f, 8192.0f, kNaN, 120.25f}};
    // The double rules match the float ones: infinity gives null, 100000.0 keeps the fixed form
    // "100000.0", and 1e20 comes out in exponent form as "1e20".
    s.network.interfaces = {{"eth0", 100000.0, 0.1}, {"wlan0", std::numeric_limits<double>::infinity(), 1e20}};
    // The device list comes first, then the total read and total write rates, in that order within
    // the "disk" object.
    s.disk = {{{"System", 512.0, 1.5}}, 512.0, 1.5};
    s.nvml_available = true;
    s.hostname = "box";
    EXPECT_EQ(serialize_snapshot(s),
              R"({"cpu":{"name":"CPU\tX","total_load":45.0,"per_core_load":[0.1,null,12.5,null],"temperature":61.5,)"
              R"("power":null},"memory":{"used_percent":50.0,"used_gb":7.75,"total_gb":15.5,"swap_used_percent":0.0},)"
              R"("gpus":[{"name":"GPU","utilization":20.5,"vram_used_mb":1024.0,"vram_total_mb":8192.0,)"
              R"("temperature":null,"power_watts":120.25}],"network":{"interfaces":[{"name":"eth0",)"
              R"("rx_bytes_per_sec":100000.0,"tx_bytes_per_sec":0.1},{"name":"wlan0","rx_bytes_per_sec":null,)"
              R"("tx_bytes_per_sec":1e20}]},"disk":{"devices":[{"name":"System","read_bytes_per_sec":512.0,)"
              R"("write_bytes_per_sec":1.5}],"total_read_bytes_per_sec":512.0,"total_write_bytes_per_sec":1.5},)"
              R"("processes":[],"nvml_available":true,"lhm_connected":false,"hostname":"box"})");
}

// Each case serializes a snapshot that holds only that process and searches for its object right
// after "processes":[, so only the process encoding is checked here.
TEST(SnapshotJson, ProcessesWriteVramAsNullOrNumberAndTheLabelOnlyWhenPresent)
{
    struct Case {
        ProcessStats process;
        const char* json;
    };
    ProcessStats no_vram = process(1, "a");
    ProcessStats zero_vram = process(2, "b\x01");
    zero_vram.vram_bytes = 0;
    ProcessStats labelled = process(3, "ollama.exe");
    // The largest 64-bit unsigned value must come out as the exact integer, with no rounding; a
    // double could not hold it.
    labelled.vram_bytes = 18446744073709551615ull;
    labelled.cpu_percent = 150.5f;
    labelled.memory_bytes = 4096;
    labelled.is_ai_workload = true;
    labelled.ai_state = AiState::Inferring;
    labelled.category = ProcessCategory::Ai;
    // plugin_label is the only key written only when it is set, and it comes after category; the
    // other cases have no label and no such key.
    labelled.plugin_label = "model: x";
    ProcessStats states = process(4, "d");
    states.ai_state = AiState::Loading;
    states.category = ProcessCategory::Watch;
    ProcessStats idle_dev = process(5, "e");
    idle_dev.ai_state = AiState::Idle;
    idle_dev.category = ProcessCategory::Dev;
    // A NaN CPU share is written as null, like any other non-finite float.
    idle_dev.cpu_percent = kNaN;

    const Case cases[] = {
        {no_vram, R"({"pid":1,"name":"a","cpu_percent":0.0,"memory_bytes":0,"vram_bytes":null,)"
                  R"("is_ai_workload":false,"ai_state":"None","category":"None"})"},
        {zero_vram, R"({"pid":2,"name":"b\u0001","cpu_percent":0.0,"memory_bytes":0,"vram_bytes":0,)"
                    R"("is_ai_workload":false,"ai_state":"None","category":"None"})"},
        {labelled, R"({"pid":3,"name":"ollama.exe","cpu_percent":150.5,"memory_bytes":4096,)"
                   R"("vram_bytes":18446744073709551615,"is_ai_workload":true,"ai_state":"Inferring",)"
                   R"("category":"Ai","plugin_label":"model: x"})"},
        {states, R"({"pid":4,"name":"d","cpu_percent":0.0,"memory_bytes":0,"vram_bytes":null,)"
                 R"("is_ai_workload":false,"ai_state":"Loading","category":"Watch"})"},
        {idle_dev, R"({"pid":5,"name":"e","cpu_percent":null,"memory_bytes":0,"vram_bytes":null,)"
                   R"("is_ai_workload":false,"ai_state":"Idle","category":"Dev"})"},
    };
    for (const Case& c : cases) {
        Snapshot s;
        s.processes = {c.process};
        const std::string json = serialize_snapshot(s);
        // The closing "]" is part of the search text, so the object must be the only element of
        // the array.
        const std::string expected = std::string(R"("processes":[)") + c.json + "]";
        EXPECT_NE(json.find(expected), std::string::npos) << json;
    }
}

} // namespace
} // namespace velto
