// Reading the hardware monitor's sensor tree and taking readings from it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "data/hardware_monitor_tree.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

// Builds a tree node from its text, its children and an optional value string; every other member
// of LhmNode keeps its default, so the readers under test can match on text and value alone.
LhmNode node(std::string text, std::vector<LhmNode> children = {}, std::optional<std::string> value = {})
{
    LhmNode n;
    n.text = std::move(text);
    n.children = std::move(children);
    n.value = std::move(value);
    return n;
}

// A leaf with a reading, as the monitor reports it: the value is text such as "60 °C", not a
// number.
LhmNode sensor(std::string text, std::string value) { return node(std::move(text), {}, std::move(value)); }

// A device nested `levels` deep; the innermost node has `leaf` as its last members.
std::string nested_document(int levels, const std::string& leaf)
{
    // For levels = 64 the two loops add 63 objects and 63 Children arrays around the innermost
    // object, 127 containers in all; a leaf of ,"Children":[] adds a 128th and must be refused.
    std::string text;
    for (int i = 0; i < levels - 1; ++i) text += R"({"id":1,"Text":"n","Children":[)";
    text += R"({"id":1,"Text":"leaf")" + leaf + "}";
    for (int i = 0; i < levels - 1; ++i) text += "]}";
    return text;
}

TEST(LhmTree, ReadsTheDocumentStrictly)
{
    struct Case {
        std::string json;
        const char* error; // nullptr: the document reads
    };
    // Besides the object form, the cases cover a positional array form (at least id and Text, at
    // most 7 elements), unknown members such as "Other" being skipped, the lowest i64 id, and
    // exact error texts for floats, quoted ids, wrong key case, duplicates, a null array and
    // out-of-range integers.
    const Case cases[] = {
        {R"({"id":1,"Text":"root"})", nullptr},
        {" \t\r\n{\"id\":1,\"Text\":\"root\"}\n ", nullptr},
        {R"({"id":1,"Text":"r","Children":[[2,"a"],[3,"b",[],null,"1","2 W",null]],"Value":null,"Other":{"x":[1]}})",
         nullptr},
        {R"({"id":-9223372036854775808,"Text":""})", nullptr},
        {R"({"id":1,"Text":"r","Children":[{"id":2,"Text":"s","Value":45.3}]})",
         "invalid type: floating point `45.3`, expected a string"},
        {R"({"id":1,"Text":"r","Children":[{"id":2}]})", "missing field `Text`"},
        {R"({"id":1,"text":"r"})", "missing field `Text`"},
        {R"({"Text":"r"})", "missing field `id`"},
        {R"({"id":1,"Text":"r","Text":"again"})", "duplicate field `Text`"},
        {R"({"id":1.0,"Text":"r"})", "invalid type: floating point `1.0`, expected i64"},
        {R"({"id":1e2,"Text":"r"})", "invalid type: floating point `100.0`, expected i64"},
        {R"({"id":"1","Text":"r"})", "invalid type: string \"1\", expected i64"},
        {R"({"id":9223372036854775808,"Text":"r"})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":1,"Text":"r","Children":null})", "invalid type: null, expected a sequence"},
        {R"({"id":1,"Text":"r","Min":5})", "invalid type: integer `5`, expected a string"},
        {R"([1])", "invalid length 1, expected struct LhmNode with 7 elements"},
        {R"([1,"r",[],null,null,null,null,null])",
         "trailing characters: 8 elements, expected struct LhmNode with 7 elements"},
        {R"(5)", "invalid type: integer `5`, expected struct LhmNode"},
        {"\xEF\xBB\xBF{\"id\":1,\"Text\":\"r\"}", "byte-order mark before JSON text"},
        // 64 levels: 127 objects and arrays inside one another, the most allowed.
        {nested_document(64, ""), nullptr},
        {nested_document(64, R"(,"Children":[])"), "nesting deeper than 127 levels"},
        {nested_document(5000, ""), "nesting deeper than 127 levels"},
    };
    // The document is cut to 80 characters in messages so the 5000-level case does not flood the
    // output; for a refused document the whole error text must match.
    for (const Case& c : cases) {
        auto tree = parse_lhm_tree(c.json);
        if (!c.error) {
            EXPECT_TRUE(tree.ok()) << c.json.substr(0, 80) << ": " << tree.error().full();
        } else {
            ASSERT_FALSE(tree.ok()) << c.json.substr(0, 80);
            EXPECT_EQ(tree.error().full(), c.error) << c.json.substr(0, 80);
        }
    }
    // Only refusal is checked here; the last literal stops at its embedded NUL, so the parser sees
    // the cut-off text {"id":1, and must reject it.
    for (const char* broken : {R"({"id":1,"Text":"r"} x)", R"({"id":1,"Text":"r"}{})", "", "not json", "{\"id\":1,\0}"})
        EXPECT_FALSE(parse_lhm_tree(broken).ok()) << broken;

    // In the positional form the value is the sixth element, and children given as arrays are read
    // positionally too.
    auto positional = parse_lhm_tree(R"([7,"r",[[8,"s",[],null,null,"5 W"]]])");
    ASSERT_TRUE(positional.ok()) << positional.error().full();
    EXPECT_EQ(positional->id, 7);
    EXPECT_EQ(positional->children.at(0).value, "5 W");
}

TEST(LhmTree, SensorTextsTurnIntoNumbers)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // The cases show the rule: leading whitespace, Unicode spaces included, is skipped; one
    // leading number with ',' or '.' as the decimal mark is read and the unit after it ignored; a
    // sign other than '-', a thousands separator, a bare '.' or '-', or a second '-' makes it
    // unreadable; an exponent is not read, so "1e5" gives 1; too large rounds to infinity and too
    // small to 0.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"45.3 %", 45.3f},
        {" 45,3 °C", 45.3f},
        {"1,234.5 MB", std::nullopt},
        {"-12.5 W", -12.5f},
        {"5. V", 5.0f},
        {".5", 0.5f},
        {"+5", std::nullopt},
        {"1-2", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"n/a", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"1e5", 1.0f},
        {"\u00a012\u2003", 12.0f},
        {"0.1", 0.1f},
        {"16777217", 16777216.0f}, // nearest float
        {"9999999999999999999999999999999999999999", infinity},
        {"-9999999999999999999999999999999999999999.5", -infinity},
        {"0.00000000000000000000000000000000000000000000000001", 0.0f},
    };
    // Structured binding copies each pair, so text is the C string the message prints when a case
    // fails.
    for (auto [text, expected] : cases) EXPECT_EQ(parse_sensor_value(text), expected) << text;
}

TEST(LhmTree, FindsChildrenByLowerCasedWord)
{
    // find_child matches a lower-cased substring of the node text and returns the first match in
    // list order: "core" skips "CPU Package" and stops at index 1, never reaching index 2; the
    // Greek case shows lower-casing is not limited to ASCII.
    const std::vector<LhmNode> nodes = {node("CPU Package"), node("CPU CORE #1"), node("ΣΕΝΣΟΡ Core #2")};
    EXPECT_EQ(find_child(nodes, "core"), &nodes[1]);
    EXPECT_EQ(find_child(nodes, "CORE #2"), &nodes[2]);
    EXPECT_EQ(find_child(nodes, "σενσορ"), &nodes[2]);
    EXPECT_EQ(find_child(nodes, "gpu"), nullptr);
    EXPECT_EQ(find_child({}, "core"), nullptr);
    // Only the given list is searched, not the children's children.
    EXPECT_EQ(find_child({node("Group", {node("core")})}, "core"), nullptr);
}

TEST(LhmTree, ReadsTheProcessorFromTheFirstMatchingDevice)
{
    const LhmNode load = node("Load", {sensor("CPU Total", "7 %")});
    const LhmNode temperatures = node("Temperatures", {sensor("CPU Package", "60 °C"), sensor("CPU Core #1", "50 °C")});
    const LhmNode powers = node("Powers", {sensor("CPU Cores", "20 W"), sensor("Package", "65,5 W")});
    struct Case {
        const char* name;
        std::vector<LhmNode> hardware;
        std::optional<float> temperature;
        std::optional<float> power;
    };
    // The cases fix the choice: the first device whose name reads as a processor is used even when
    // it is a card naming AMD; without a Load group nothing is read; a core temperature beats the
    // package one (50 over 60), then a package sensor, then one naming cpu; power prefers Package
    // (65,5 → 65.5) over CPU Total; a present but unreadable or valueless sensor gives no reading
    // and no fallback.
    const Case cases[] = {
        {"board first, then the processor",
         {node("Board"), node("Intel Core i7", {load, temperatures, powers}), node("NVIDIA CPU-less card")},
         50.0f,
         65.5f},
        {"a card naming amd before the processor is taken for it",
         {node("AMD Radeon RX 7900", {load, node("Temperatures", {sensor("GPU Core", "70 °C")})}),
          node("Intel Core i7", {load, temperatures, powers})},
         70.0f,
         std::nullopt},
        {"no load group: nothing", {node("Processor", {temperatures, powers})}, std::nullopt, std::nullopt},
        {"no device matches", {node("Board", {load, temperatures})}, std::nullopt, std::nullopt},
        {"package when no core sensor",
         {node("cpu", {load, node("Temperature", {sensor("Package", "40 °C"), sensor("CPU", "41 °C")})})},
         40.0f,
         std::nullopt},
        {"cpu sensor last",
         {node("cpu", {load, node("Temperature", {sensor("Die", "1 °C"), sensor("CPU Die", "42 °C")}),
                       node("Power", {sensor("CPU Total", "9 W")})})},
         42.0f,
         9.0f},
        {"a core sensor without a value does not fall back to the package",
         {node("cpu", {load, node("Temperatures", {sensor("Package", "60 °C"), node("Core #1")})})},
         std::nullopt,
         std::nullopt},
        {"an unreadable value is absent",
         {node("cpu", {load, node("Temperatures", {sensor("Core", "hot")}), node("Power", {sensor("Package", "-")})})},
         std::nullopt,
         std::nullopt},
    };
    // Both readings are optional, so an expected nullopt checks that no value was taken from some
    // other sensor.
    for (const Case& c : cases) {
        LhmCpuReadings readings = lhm_cpu_readings(c.hardware);
        EXPECT_EQ(readings.temperature, c.temperature) << c.name;
        EXPECT_EQ(readings.power, c.power) << c.name;
    }
}

TEST(LhmTree, ReadsEveryGraphicsDevice)
{
    // Memory sensors sit in a group whose text contains "Data"; the "first data group wins" case
    // relies on "Small Data" matching as well.
    auto memory = [](std::vector<LhmNode> sensors) { return node("Data", std::move(sensors)); };
    struct Case {
        const char* name;
        LhmNode device;
        GpuStats expected;
    };
    // The cases show what each figure falls back to: utilization needs a "GPU Core" load sensor,
    // else 0, so a Memory load of 9 % is not used; temperature and power take the first sensor of
    // their group when no core or package one exists; memory figures of 2.5 GB and a lone 3 are
    // multiplied by 1024 (2560, 3072), while 2048 of 8192, 50 of 100 and a total of 1000 stay as
    // read.
    const Case cases[] = {
        {"full",
         node("NVIDIA GeForce RTX 3060",
              {node("Load", {sensor("GPU Memory", "80 %"), sensor("GPU Core", "33 %")}),
               node("Temperatures", {sensor("Hot Spot", "70 °C"), sensor("GPU Core", "51 °C")}),
               node("Powers", {sensor("Board", "5 W"), sensor("GPU Package", "120,5 W")}),
               memory({sensor("GPU Memory Used", "2.5 GB"), sensor("GPU Memory Total", "8 GB")})}),
         {"NVIDIA GeForce RTX 3060", 33.0f, 2560.0f, 8192.0f, 51.0f, 120.5f}},
        {"first sensor fallbacks",
         node("Radeon", {node("Temperatures", {sensor("Hot Spot", "70 °C")}), node("Powers", {sensor("Board", "5 W")}),
                         node("Load", {sensor("Memory", "9 %")})}),
         {"Radeon", 0.0f, 0.0f, 0.0f, 70.0f, 5.0f}},
        {"MiB totals stay",
         node("gpu", {memory({sensor("GPU Memory Used", "2048 MB"), sensor("GPU Memory Total", "8192 MB")})}),
         {"gpu", 0.0f, 2048.0f, 8192.0f, 0.0f, 0.0f}},
        {"a total of 100 stays",
         node("gpu", {memory({sensor("GPU Memory Used", "50"), sensor("GPU Memory Total", "100")})}),
         {"gpu", 0.0f, 50.0f, 100.0f, 0.0f, 0.0f}},
        {"no total", node("gpu", {memory({sensor("GPU Memory Used", "3")})}), {"gpu", 0.0f, 3072.0f, 0.0f, 0.0f, 0.0f}},
        {"first data group wins",
         node("gpu",
              {node("Small Data", {sensor("GPU Memory Total", "1000")}), memory({sensor("GPU Memory Total", "2000")})}),
         {"gpu", 0.0f, 0.0f, 1000.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // A Board device comes first in every list, so each case also checks that a non-graphics
        // device yields no entry.
        std::vector<GpuStats> gpus = lhm_gpus({node("Board"), c.device});
        ASSERT_EQ(gpus.size(), 1u) << c.name;
        EXPECT_EQ(gpus[0].name, c.expected.name) << c.name;
        EXPECT_EQ(gpus[0].utilization, c.expected.utilization) << c.name;
        EXPECT_EQ(gpus[0].vram_used_mb, c.expected.vram_used_mb) << c.name;
        EXPECT_EQ(gpus[0].vram_total_mb, c.expected.vram_total_mb) << c.name;
        EXPECT_EQ(gpus[0].temperature, c.expected.temperature) << c.name;
        EXPECT_EQ(gpus[0].power_watts, c.expected.power_watts) << c.name;
    }
    // Graphics devices are kept in their order in the list; a device named as an Intel CPU is not
    // one of them.
    std::vector<GpuStats> two = lhm_gpus({node("GeForce A"), node("Intel CPU"), node("AMD Radeon B")});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].name, "GeForce A");
    EXPECT_EQ(two[1].name, "AMD Radeon B");
}

TEST(LhmTree, ReadsADesktopDocument)
{
    // The fixture is read from the source tree through a path the build defines, so the test does
    // not depend on the working directory.
    auto text = platform::read_file(std::string(VELTO_TEST_SOURCE_DIR) + "/unit/data/fixtures/lhm/desktop.json");
    ASSERT_TRUE(text.ok());
    auto tree = parse_lhm_tree(*text);
    ASSERT_TRUE(tree.ok()) << tree.error().full();
    const std::vector<LhmNode>& hardware = lhm_hardware_nodes(*tree);
    ASSERT_EQ(hardware.size(), 4u);
    LhmCpuReadings cpu = lhm_cpu_readings(hardware);
    EXPECT_EQ(cpu.temperature, 45.3f);
    EXPECT_EQ(cpu.power, 88.2f);
    std::vector<GpuStats> gpus = lhm_gpus(hardware);
    ASSERT_EQ(gpus.size(), 1u);
    EXPECT_EQ(gpus[0].name, "NVIDIA GeForce RTX 4080");
    EXPECT_EQ(gpus[0].vram_total_mb, 16384.0f);
    EXPECT_EQ(gpus[0].vram_used_mb, 2560.0f);

    // A root without children has no hardware list, and an empty one is returned rather than an
    // error.
    EXPECT_TRUE(lhm_hardware_nodes(node("root")).empty());
}

} // namespace
} // namespace velto
