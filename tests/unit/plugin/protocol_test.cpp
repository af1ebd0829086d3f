#include <gtest/gtest.h>

#include "plugin/protocol.hpp"

namespace velto {
namespace {

TEST(PollRequestLine, IsCompactJsonWithExactEscapes)
{
    PollRequest request;
    request.timestamp_ms = 1712345678901;
    request.processes = {{412, "worker.exe", 2147483648ull}, {77, "svchost.exe", std::nullopt}};
    EXPECT_EQ(encode_poll_request(request), "{\"type\":\"poll\",\"timestamp_ms\":1712345678901,\"processes\":["
                                            "{\"pid\":412,\"name\":\"worker.exe\",\"vram_bytes\":2147483648},"
                                            "{\"pid\":77,\"name\":\"svchost.exe\",\"vram_bytes\":null}]}\n");

    request.processes = {{1, "a\"b\\c\td\x1b\x7f/\u00e9\u6f22", 0}};
    request.timestamp_ms = 0;
    EXPECT_EQ(encode_poll_request(request),
              "{\"type\":\"poll\",\"timestamp_ms\":0,\"processes\":["
              "{\"pid\":1,\"name\":\"a\\\"b\\\\c\\td\\u001b\x7f/\u00e9\u6f22\",\"vram_bytes\":0}]}\n");
}

TEST(PollRequestLine, EmptyCycleMatchesTheProbeAndTheFixedLinesHaveTheirSizes)
{
    EXPECT_EQ(encode_poll_request(PollRequest{}), kInstallProbeLine);
    EXPECT_EQ(kInstallProbeLine.size(), 48u);
    EXPECT_EQ(kShutdownLine, "{\"type\":\"shutdown\"}\n");
    EXPECT_EQ(kShutdownLine.size(), 20u);
}

TEST(PollResponseReading, WorkedExampleReadsEveryField)
{
    auto r = parse_poll_response(
        "{\"status\":\"2 jobs running\","
        "\"manifest\":{\"name\":\"jobs\",\"version\":\"0.3\",\"description\":\"Job runner\",\"author\":\"ops\"},"
        "\"panels\":[{\"id\":\"q\",\"label\":\"Queue\",\"content\":[{\"key\":\"k\",\"value\":\"v\",\"style\":\"warn\"}]"
        "}],"
        "\"process_annotations\":[{\"pid\":412,\"label\":\"job 17\",\"category\":\"ai\",\"ai_state\":\"inferring\"}],"
        "\"metrics\":[{\"id\":\"m\",\"label\":\"Load\",\"value\":41.5,\"unit\":\"%\"}]}\r\n");
    ASSERT_TRUE(r.ok()) << r.error().full();
    PollResponse expected;
    expected.status = "2 jobs running";
    expected.manifest = PluginManifest{"jobs", "0.3", "Job runner", "ops"};
    expected.panels = {Panel{"q", "Queue", {PanelEntry{"k", "v", "warn"}}}};
    expected.process_annotations = {ProcessAnnotation{412, "job 17", "ai", "inferring"}};
    expected.metrics = {Metric{"m", "Load", 41.5, "%"}};
    EXPECT_EQ(*r, expected);

    // Another key order, an extra key of any shape, positional records.
    auto shuffled =
        parse_poll_response("{\"metrics\":[[\"m\",\"Load\",41.5,\"%\"]],\"x\":{\"deep\":[1,[2,{}]]},"
                            "\"process_annotations\":[[412,\"job "
                            "17\",\"ai\",\"inferring\"]],\"panels\":[[\"q\",\"Queue\",[[\"k\",\"v\",\"warn\"]]]],"
                            "\"manifest\":[\"jobs\",\"0.3\",\"Job runner\",\"ops\"],\"status\":\"2 jobs running\"}");
    ASSERT_TRUE(shuffled.ok()) << shuffled.error().full();
    EXPECT_EQ(*shuffled, expected);
}

TEST(PollResponseReading, AcceptsWhatTheRulesAllow)
{
    struct Case {
        const char* line;
        PollResponse expected;
    };
    PollResponse ok;
    ok.status = "ok";
    PollResponse metric3;
    metric3.metrics = {Metric{"id", "l", 3.0, ""}};
    PollResponse pids;
    pids.process_annotations = {ProcessAnnotation{0, std::nullopt, std::nullopt, std::nullopt},
                                ProcessAnnotation{4294967295u, std::nullopt, "AI", std::nullopt}};
    PollResponse entry;
    entry.panels = {Panel{"p", "P", {PanelEntry{"k", "5", "normal"}}}};
    const Case cases[] = {
        {"{}", {}},
        {"[]", {}},
        {"[\"ok\"]", ok},
        {"{\"manifest\":null}", {}},
        {"{\"x\":1,\"x\":2}", {}},
        {" \t{\"status\":\"ok\"} \r\n", ok},
        {"\u00a0{\"status\":\"ok\"}\u00a0\n", ok},
        {"{\"st\\u0061tus\":\"ok\"}", ok},
        {"{\"metrics\":[{\"id\":\"id\",\"label\":\"l\",\"value\":3}]}", metric3},
        {"{\"process_annotations\":[{\"pid\":0,\"label\":null},{\"pid\":4294967295,\"category\":\"AI\"}]}", pids},
        {"{\"panels\":[{\"id\":\"p\",\"label\":\"P\",\"content\":[{\"key\":\"k\",\"value\":\"5\"}]}]}", entry},
    };
    for (const Case& c : cases) {
        auto r = parse_poll_response(c.line);
        ASSERT_TRUE(r.ok()) << c.line << ": " << r.error().full();
        EXPECT_EQ(*r, c.expected) << c.line;
    }
}

TEST(PollResponseReading, RejectsWhatTheRulesForbid)
{
    struct Case {
        std::string line;
        const char* message_part;
    };
    const Case cases[] = {
        {"", ""},
        {"  \r\n", ""},
        {"5", "expected struct PollResponse"},
        {"{\"status\":null}", "invalid type: null"},
        {"{\"panels\":null}", "invalid type: null"},
        {"{\"manifest\":{}}", "missing field `name`"},
        {"{\"status\":\"a\",\"status\":\"b\"}", "duplicate field `status`"},
        {"{\"manifest\":null,\"manifest\":null}", "duplicate field `manifest`"},
        {"{\"x\":[1,2}", ""},
        {"{\"panels\":[{\"id\":\"p\",\"label\":\"P\",\"content\":[{\"key\":\"k\",\"value\":5}]}]}", "integer `5`"},
        {"{\"panels\":[[\"p\"]]}", "invalid length 1, expected struct Panel with 3 elements"},
        {"{\"metrics\":[{\"id\":\"i\",\"label\":\"l\",\"value\":\"1\"}]}", "expected f64"},
        {"{\"metrics\":[{\"id\":\"i\",\"label\":\"l\",\"value\":1e999}]}", ""},
        {"{\"process_annotations\":[{\"pid\":-1}]}", "invalid value"},
        {"{\"process_annotations\":[{\"pid\":4294967296}]}", "invalid value"},
        {"{\"process_annotations\":[{\"pid\":12.0}]}", "invalid type: floating point"},
        {"{\"process_annotations\":[{\"pid\":\"1\"}]}", "invalid type: string"},
        {"{\"process_annotations\":[{\"label\":\"x\"}]}", "missing field `pid`"},
        {"{} {}", ""},
        {"[\"s\",null,[],[],[],6]", "trailing characters"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"{\"status\":\"a\x01\"}", ""},
        {"{\"status\":\"\\ud800\"}", ""},
        // Far deeper than any reply needs: refused, not recursed into.
        {"{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}", "nesting"},
    };
    for (const Case& c : cases) {
        auto r = parse_poll_response(c.line);
        ASSERT_FALSE(r.ok()) << c.line;
        EXPECT_NE(r.error().full().find(c.message_part), std::string::npos) << c.line << " -> " << r.error().full();
    }
}

} // namespace
} // namespace velto
