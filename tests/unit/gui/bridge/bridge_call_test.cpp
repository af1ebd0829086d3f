// The call messages the page posts: what is refused, and with which cause.
#include <gtest/gtest.h>

#include <string>

#include "bridge/command_args.hpp"

namespace velto::gui {
namespace {

// Wraps the args in a call with token "t" and command "plugins_remove"; this fixed prefix is what
// the parse-error columns below count from.
std::string call_text(const std::string& args)
{
    return R"({"token":"t","command":"plugins_remove","args":)" + args + "}";
}

// Each case must be refused with exactly this text; the cases cover failures of the JSON, of the
// call's shape, of the token, of the command and of the size.
TEST(BridgeCall, ARefusedMessageSaysWhy)
{
    struct Case {
        std::string message;
        std::string refusal;
    };
    // The name alone is kLargestCallMessage bytes, so the whole message is longer than the limit
    // by the wrapper; the expected text gives the real size.
    const std::string huge = call_text(R"({"name":")" + std::string(kLargestCallMessage, 'x') + R"("})");
    const Case cases[] = {
        {call_text(std::string(70, '[') + std::string(70, ']')),
         "the message is not JSON: nesting deeper than 64 levels"},
        {call_text(R"({"name":"a)" + std::string(1, '\0') + R"("})"), "the message is not JSON: NUL byte in JSON text"},
        {call_text(R"({"name":"\ud800"})"), "the message is not JSON: parse error at line 1, column 63: syntax error "
                                            "while parsing value - invalid string: "
                                            "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: "
                                            "'\"\\ud800\"'"},
        {call_text(R"({"pid":1e400})"), "the message is not JSON: number overflow parsing '1e400'"},
        {call_text("{}") + " trailing", "the message is not JSON: parse error at line 1, column 54: syntax error while "
                                        "parsing value - invalid literal; last read: '\"args\":{}} tra'; expected end "
                                        "of input"},
        {"[]", "the message is not a call: sequence in place of a map"},
        {R"("call")", "the message is not a call: string \"call\" in place of a map"},
        {R"({"token":"t","token":"t","command":"get_settings"})", "the message is not a call: duplicate field `token`"},
        {R"({"token":"t","command":"get_settings","command":"quit_app"})",
         "the message is not a call: duplicate field `command`"},
        {R"({"token":"other","command":"get_settings"})", "the call did not come from the page"},
        {R"({"command":"get_settings"})", "the call did not come from the page"},
        {R"({"token":"t","command":7})", "the call names no command"},
        {huge, "the message is " + std::to_string(huge.size()) + " bytes long; a call may have at most " +
                   std::to_string(kLargestCallMessage)},
    };
    for (const Case& c : cases) {
        // The second argument is the token the page must carry, checked against the message's
        // "token" field.
        auto call = read_bridge_call(c.message, "t");
        // Only the first 80 characters are printed, to keep the huge case's failure output short.
        ASSERT_FALSE(call.ok()) << c.message.substr(0, 80);
        EXPECT_EQ(call.error().message(), c.refusal) << c.message.substr(0, 80);
    }
}

// An argument given twice is refused as every record refuses a field given
// twice, whichever of the two a command would have taken.
TEST(BridgeCall, ArgumentsAreReadFromTheCallAndNeverGivenTwice)
{
    auto call = read_bridge_call(call_text(R"({"name":"a","enabled":true})"), "t");
    ASSERT_TRUE(call.ok()) << call.error().full();
    EXPECT_EQ(call->command, "plugins_remove");
    // get takes the command name to put in its error text; the command it names does not restrict
    // which argument is read.
    EXPECT_EQ(call->args.get<std::string>("plugins_remove", "name").value(), "a");
    EXPECT_EQ(call->args.get_optional<bool>("x", "enabled").value(), true);

    // Duplicated arguments do not refuse the call itself; the refusal comes when that argument is
    // read, naming both the command and the field.
    auto twice = read_bridge_call(call_text(R"({"name":"a","name":"b","enabled":true,"enabled":false})"), "t");
    ASSERT_TRUE(twice.ok()) << twice.error().full();
    EXPECT_EQ(twice->args.get<std::string>("plugins_remove", "name").error().message(),
              "invalid args `name` for command `plugins_remove`: duplicate field `name`");
    EXPECT_EQ(twice->args.get_optional<bool>("x", "enabled").error().message(),
              "invalid args `enabled` for command `x`: duplicate field `enabled`");

    // With no "args" field the call is still accepted, but a required argument cannot be read.
    auto bytes = read_bridge_call(R"({"token":"t","command":"plugins_remove","bytes":[1]})", "t");
    ASSERT_TRUE(bytes.ok());
    EXPECT_FALSE(bytes->args.get<std::string>("plugins_remove", "name").ok());
}

} // namespace
} // namespace velto::gui
