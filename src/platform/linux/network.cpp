#include "platform/linux/devices.hpp"

#include <fcntl.h>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"

namespace velto::platform::linux_proc {
namespace {

// ARPHRD_ETHER: wired Ethernet and Wi-Fi alike (a wireless adapter presents
// itself as Ethernet). Loopback, tunnels, PPP and the like have other types.
constexpr const char* kEthernetType = "1";

} // namespace

// An interface counts as active when it is an Ethernet or Wi-Fi adapter
// (virtual ones such as bridges and veth pairs included) whose operational
// state is "up". It is named by its kernel name ("eth0", "wlp3s0").
std::optional<std::vector<InterfaceCounters>> read_interfaces(const std::filesystem::path& root)
{
    std::string text;
    if (!linux_fd::read_file_at(AT_FDCWD, (root / "proc/net/dev").c_str(), text)) return std::nullopt;
    std::optional<std::vector<NetDevLine>> table = parse_net_dev(text);
    if (!table) return std::nullopt;

    linux_fd::UniqueFd class_dir = linux_fd::open_dir_at(AT_FDCWD, (root / "sys/class/net").c_str());
    std::vector<InterfaceCounters> interfaces;
    for (NetDevLine& line : *table) {
        if (!class_dir || line.name.empty() || line.name.find('/') != std::string::npos || line.name.front() == '.')
            continue;
        linux_fd::UniqueFd device = linux_fd::open_dir_at(class_dir.get(), line.name.c_str());
        if (!device) continue;
        std::optional<std::string> type = linux_fd::read_line_at(device.get(), "type");
        std::optional<std::string> state = linux_fd::read_line_at(device.get(), "operstate");
        if (!type || *type != kEthernetType || !state || *state != "up") continue;
        interfaces.push_back({std::move(line.name), line.rx_bytes, line.tx_bytes});
    }
    return interfaces;
}

} // namespace velto::platform::linux_proc
