#pragma once
// The network interface table and the volumes behind SystemInfo.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_info.hpp"

namespace velto::platform::win {

// One row of the system's interface table.
struct InterfaceRow {
    std::string name; // the name the user knows it by ("Ethernet", "Wi-Fi"), else its description
    std::uint32_t type = 0;
    bool up = false;
    // A network card's own row, as against a software adapter's.
    bool hardware = false;
    // A filter (a firewall's or a packet scheduler's) stacked on an adapter
    // that has a row of its own: its traffic is that adapter's.
    bool filter = false;
    std::uint64_t rx_bytes = 0;
    std::uint64_t tx_bytes = 0;
};

// Every row of the interface table; nothing when it cannot be read.
std::optional<std::vector<InterfaceRow>> read_interface_table();

// Whether a row is one of the interfaces listed: a wired or wireless
// network card that is up, never a filter or a software adapter over one,
// so that no traffic is counted twice.
bool counted_interface(const InterfaceRow& row);

// The rows counted_interface keeps, in table order.
std::optional<std::vector<InterfaceCounters>> read_interfaces();

// One mounted fixed or removable volume.
struct Volume {
    std::string label;                     // empty when it has none
    std::vector<std::wstring> mount_paths; // each ending in a backslash, e.g. "C:\"
    std::wstring device;                   // the volume's own name, for opening it
};

// In the system's enumeration order.
std::vector<Volume> list_volumes();

// SystemInfo::volumes: each volume named by its label, or its first mount
// path when it has none.
std::vector<VolumeCounters> read_volumes();

struct VolumeSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0; // free for the calling user
};

// The size and free space of the volume mounted at `mount_path`.
std::optional<VolumeSpace> volume_space(const std::wstring& mount_path);

} // namespace velto::platform::win
