#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/json_read.hpp"

namespace velto {
namespace {

TEST(JsonRead, BuildsTreeKeepingOrderAndDuplicates)
{
    auto v = parse_json(R"({"b":1,"a":[true,null,"x",-2,1.5,18446744073709551615],"b":2})");
    ASSERT_TRUE(v.ok()) << v.error().full();
    const Object& o = v->as_object();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].first, "b");
    EXPECT_EQ(o[1].first, "a");
    EXPECT_EQ(o[2].second.as_integer(), 2);
    const Array& a = o[1].second.as_array();
    EXPECT_TRUE(a[0].as_bool());
    EXPECT_TRUE(a[1].is_null());
    EXPECT_EQ(a[2].as_string(), "x");
    EXPECT_EQ(a[3].as_integer(), -2);
    EXPECT_EQ(a[4].as_float(), 1.5);
    EXPECT_EQ(a[5].as_unsigned(), 18446744073709551615ull);
}

TEST(JsonRead, RejectsWhatStrictJsonForbids)
{
    const char* bad[] = {
        "",               // no value
        "\xEF\xBB\xBF{}", // byte-order mark
        "{} {}",          // two documents
        "{\"a\":1,}",     // trailing comma
        "[1e400]",        // does not fit a double
        "\"\\ud800\"",    // lone surrogate
        "\"\xff\"",       // ill-formed UTF-8
        "// comment\n{}", // comments
    };
    for (const char* text : bad) EXPECT_FALSE(parse_json(text).ok()) << text;
}

TEST(JsonRead, CapsNestingDepth)
{
    std::string deep(100000, '[');
    auto result = parse_json(deep);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "nesting deeper than 64 levels");
    std::string ok = std::string(64, '[') + std::string(64, ']');
    EXPECT_TRUE(parse_json(ok).ok());
    std::string over = std::string(65, '[') + std::string(65, ']');
    EXPECT_FALSE(parse_json(over).ok());
}

// The public parsing conformance corpus (tests/data/json-test-suite): y_
// must parse, n_ must not; of the i_ cases, left to each reader, ours takes
// exactly the ones listed.
TEST(JsonRead, ConformanceCorpus)
{
    const std::filesystem::path dir =
        std::filesystem::path(VELTO_TEST_SOURCE_DIR) / "data/json-test-suite/test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "JSON conformance corpus missing: " << dir;
    // Numbers beyond the integer range read as the nearest double (a
    // magnitude beyond the double range is refused), underflow reads as zero,
    // and 500 levels are within this test's depth cap. Ill-formed UTF-8 and
    // lone surrogates are refused, and so is a byte-order mark.
    const std::set<std::string> implementation_defined_accepted = {
        "i_number_double_huge_neg_exp.json",   "i_number_real_underflow.json",
        "i_number_too_big_neg_int.json",       "i_number_too_big_pos_int.json",
        "i_number_very_big_negative_int.json", "i_structure_500_nested_arrays.json",
    };
    std::set<std::string> accepted;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const bool parsed = parse_json(buffer.str(), 1000).ok();
        if (name.starts_with("y_")) {
            EXPECT_TRUE(parsed) << name;
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(parsed) << name;
        } else if (parsed) {
            accepted.insert(name);
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
    EXPECT_EQ(accepted, implementation_defined_accepted);
}

} // namespace
} // namespace velto
