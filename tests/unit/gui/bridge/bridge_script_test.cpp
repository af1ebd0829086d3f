// The script the program puts into the page: the built-in bridge.js called
// with this run's names, whatever characters they hold.
#include <gtest/gtest.h>

#include <string>

#include "shared/embedded_assets.hpp"
#include "bridge/bridge_script.hpp"
#include "core/json_read.hpp"

namespace velto::gui {
namespace {

// The text must be "(", then the stored script, then "\n)(", then one JSON object, then ");\n".
// The second case puts a quote, a backslash, a line break and "</script>" in the names, and they
// must parse back unchanged.
TEST(BridgeScript, CallsTheBuiltInScriptWithTheRunsNames)
{
    struct Case {
        const char* global;
        const char* token;
    };
    const Case cases[] = {
        {"veltoBridge", "00112233445566778899aabbccddeeff"},
        {R"(a"b\c)", "line\nbreak</script>"},
    };
    const std::string script(assets::bridge_script.stored());
    ASSERT_FALSE(script.empty());
    for (const Case& c : cases) {
        const std::string text = bridge_user_script(c.global, c.token);
        ASSERT_TRUE(text.starts_with("(" + script)) << c.global;
        // Searching from the end finds the last "\n)(", so the same text inside the stored script
        // cannot be taken for the call.
        const std::size_t call = text.rfind("\n)(");
        ASSERT_NE(call, std::string::npos);
        ASSERT_TRUE(text.ends_with(");\n"));
        // Takes what lies between the three characters "\n)(" and the three characters ");\n".
        const std::string argument = text.substr(call + 3, text.size() - call - 3 - 3);
        auto names = parse_json(argument);
        ASSERT_TRUE(names.ok()) << argument;
        const auto field = [&](const char* key) {
            const Value* v = names.value().find(key);
            // A missing or non-string field gives "<missing>", so a failure shows which field was
            // wrong.
            return v && v->kind() == Value::Kind::String ? v->as_string() : std::string("<missing>");
        };
        EXPECT_EQ(field("handlerName"), kBridgeHandlerName);
        EXPECT_EQ(field("token"), c.token);
        EXPECT_EQ(field("globalName"), c.global);
        EXPECT_EQ(field("deliverName"), kBridgeDeliverFunction);
    }
}

} // namespace
} // namespace velto::gui
