#include "bridge/dispatcher.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace velto::gui {
namespace {

constexpr std::array<std::pair<std::string_view, CommandHandler>, 23> kCommands = {{
    {"kill_process", kill_process},
    {"kill_processes", kill_processes},
    {"get_settings", get_settings},
    {"save_settings", save_settings},
    {"get_telemetry_prompted", get_telemetry_prompted},
    {"set_telemetry_choice", set_telemetry_choice},
    {"track_event", track_event},
    {"get_start_notices", get_start_notices},
    {"plugins_list", plugins_list},
    {"plugins_add", plugins_add},
    {"plugins_remove", plugins_remove},
    {"plugins_set_enabled", plugins_set_enabled},
    {"show_window", show_window},
    {"toggle_window_visibility", toggle_window_visibility},
    {"quit_app", quit_app},
    {"open_url", open_url},
    {"open_manual", open_manual},
    {"get_app_version", get_app_version},
    {"get_platform_info", get_platform_info},
    {"get_gpu_info", get_gpu_info},
    {"get_snapshot", get_snapshot},
    {"check_for_update", check_for_update},
    {"plugins_pick_file", plugins_pick_file},
}};

} // namespace

bool dispatch_command(CommandContext& context, std::string_view name, const CommandArgs& args, const Reply& reply)
{
    for (const auto& [command, handler] : kCommands) {
        if (command != name) continue;
        handler(context, args, [reply](CommandAnswer answer) {
            if (!answer.ok) answer.text = shortened_error_text(answer.text);
            reply(std::move(answer));
        });
        return true;
    }
    return false;
}

std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    names.reserve(kCommands.size());
    for (const auto& [command, handler] : kCommands) names.push_back(command);
    return names;
}

CommandAnswer command_not_found(std::string_view name)
{
    return CommandAnswer::error(shortened_error_text(fmt::format("Command {} not found", name)));
}

std::string shortened_error_text(std::string_view text)
{
    if (text.size() <= kLongestErrorAnswer) return std::string(text);
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    // The mark between the two parts counts against the limit too, at its
    // longest (a count of twenty digits).
    constexpr std::size_t kLongestMark = std::string_view(" \u2026 ( bytes left out) \u2026 ").size() + 20;
    constexpr std::size_t kKept = kLongestErrorAnswer - kLongestMark;
    std::size_t head = kKept * 2 / 3;
    while (head > 0 && continuation(head)) --head;
    std::size_t tail = text.size() - kKept / 3;
    while (tail < text.size() && continuation(tail)) ++tail;
    return fmt::format("{} \u2026 ({} bytes left out) \u2026 {}", text.substr(0, head), tail - head, text.substr(tail));
}

} // namespace velto::gui
