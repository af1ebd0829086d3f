#pragma once
// The network interface table and the volumes behind SystemInfo.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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
    bool removable = false;
};

// In the system's enumeration order.
std::vector<Volume> list_volumes();

// What the volume listing asks of the system, apart so that a test can
// stand in for it.
struct VolumeSource {
    // The volumes' own names ("\\?\Volume{...}\"), in enumeration order.
    std::function<std::vector<std::wstring>()> volume_names;
    // Where a volume is mounted (none: nowhere).
    std::function<std::vector<std::wstring>(const std::wstring& volume_name)> mount_paths;
    // The drive type of a mount path (DRIVE_FIXED, DRIVE_REMOVABLE, ...).
    std::function<unsigned(const std::wstring& mount_path)> drive_type;
    // The label of the medium in it; nothing when no medium can be read (a
    // card reader without a card). This is the question that reaches the
    // medium itself.
    std::function<std::optional<std::string>(const std::wstring& volume_name)> label;
};

// The system's answers.
VolumeSource system_volume_source();

// How long a removable volume's answer (its label, or that it holds no
// readable medium) stands before its medium is asked again: a card reader
// or a sleeping stick is not woken at every refresh.
inline constexpr std::chrono::seconds kRemovableMediumRecheck{30};

// The volume listing of one SystemInfo: fixed volumes asked at every call,
// removable ones at most every kRemovableMediumRecheck.
class VolumeList {
public:
    explicit VolumeList(VolumeSource source = system_volume_source()) : source_(std::move(source)) {}

    std::vector<Volume> list(std::chrono::steady_clock::time_point now);

private:
    struct Answer {
        std::optional<std::string> label;
        std::chrono::steady_clock::time_point asked;
    };

    VolumeSource source_;
    std::map<std::wstring, Answer> removable_;
};

// SystemInfo::volumes' names, one per volume: its label; its first mount
// path when it has none ("D:\"); its label and first mount path when
// another volume has the same label ("Data (E:\)"). No two are the same.
std::vector<std::string> volume_names(const std::vector<Volume>& volumes);

// The volumes' counters under volume_names' names.
std::vector<VolumeCounters> read_volume_counters(const std::vector<Volume>& volumes);

struct VolumeSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0; // free for the calling user
};

// The size and free space of the volume mounted at `mount_path`.
std::optional<VolumeSpace> volume_space(const std::wstring& mount_path);

} // namespace velto::platform::win
