#include "program/command_line.hpp"

#include <algorithm>

#include "core/version.hpp"

namespace velto::gui {
namespace {

constexpr const char* kHelp = "Desktop system monitor: the live dashboard in a window, the CPU load in the tray\n"
                              "\n"
                              "Usage: velto-gui [OPTIONS]\n"
                              "\n"
                              "Options:\n"
                              "  -h, --help     Print help\n"
                              "  -V, --version  Print version\n"
                              "\n"
                              "Started again while it runs, velto-gui shows the running window.\n";

bool given(std::span<const std::string> args, std::string_view a, std::string_view b)
{
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg == a || arg == b; });
}

} // namespace

std::optional<CommandLineAnswer> command_line_answer(std::span<const std::string> args)
{
    // What follows "--" is no option of ours.
    const auto options =
        args.subspan(0, static_cast<std::size_t>(std::find(args.begin(), args.end(), "--") - args.begin()));
    if (given(options, "-h", "--help")) return CommandLineAnswer{kHelp, 0};
    if (given(options, "-V", "--version")) return CommandLineAnswer{std::string("velto-gui ") + kAppVersion + "\n", 0};
    for (const std::string& arg : options)
        if (arg.size() > 1 && arg.front() == '-')
            return CommandLineAnswer{
                "error: unexpected argument '" + arg +
                    "' found\n\nUsage: velto-gui [OPTIONS]\n\nFor more information, try '--help'.\n",
                kUsageStatus, true};
    return std::nullopt;
}

} // namespace velto::gui
