#include "bridge/bridge.hpp"

#include "bridge/bridge_script.hpp"
#include "bridge/dispatcher.hpp"
#include "core/json_write.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"

namespace velto::gui {
namespace {

const log::Logger kBridgeLog("velto_gui");

} // namespace

std::string answer_envelope(const CommandAnswer& answer)
{
    if (answer.ok) return R"({"ok":true,"value":)" + answer.text + "}";
    return R"({"ok":false,"error":)" + json_quote(lossy_utf8(answer.text)) + "}";
}

Bridge::Bridge(CommandContext& commands, std::string global, std::string page_origin)
    : commands_(commands), global_(std::move(global)), page_origin_(std::move(page_origin)), token_(new_bridge_token())
{}

std::string Bridge::user_script() const { return bridge_user_script(global_, token_); }

void Bridge::handle_message(std::string_view message, std::function<void(std::string)> reply)
{
    auto refuse = [&](std::string_view why) {
        kBridgeLog.warn("Refused a command: {}", why);
        reply(answer_envelope(CommandAnswer::error("command refused: " + std::string(why))));
    };

    const std::string address = channel_ ? channel_->page_address() : std::string();
    if (!address.starts_with(page_origin_)) return refuse("the window does not show the page");

    auto call = read_bridge_call(message, token_);
    if (!call) return refuse(call.error().message());
    auto answer = [reply](const CommandAnswer& a) { reply(answer_envelope(a)); };
    if (!dispatch_command(commands_, call->command, call->args, answer)) answer(command_not_found(call->command));
}

void Bridge::emit(std::string_view event, std::string payload_json)
{
    if (channel_) channel_->deliver(event, std::move(payload_json));
}

} // namespace velto::gui
