#include "platform/linux/devices.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unordered_map>
#include <utility>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"

// Which mounted volumes count, and how each is named:
// - A volume is a block device with at least one mount point. Mounts of
//   something that is no block device (tmpfs, proc, network and FUSE file
//   systems, overlays) are not volumes.
// - Removable (the disk's /sys/block/<disk>/removable is 1: card readers,
//   most USB sticks) and fixed (every other block device: partitions of
//   internal disks, device-mapper volumes such as LVM or encrypted ones,
//   whole disks without partitions) are both listed alike.
// - Neither, and not listed: loop devices (file-backed images such as packaged squashfs
//   trees, whose I/O the volume holding the file already counts), RAM disks
//   and compressed RAM (ram*, zram*), and optical drives (sr*).
// - One entry per volume, however many times it is mounted (bind mounts,
//   btrfs subvolumes), at its first mount in mount order.
// - The name is the file system label from /dev/disk/by-label; a volume
//   without one is named by that mount point, so two unlabelled volumes never
//   share a name.
// - Bytes read and written are the device's sector counters in
//   /proc/diskstats, which always count 512-byte sectors.

namespace velto::platform::linux_proc {
namespace {

constexpr std::uint64_t kDiskstatsSectorBytes = 512;

using DeviceNumber = std::pair<unsigned, unsigned>;

struct DeviceNumberHash {
    std::size_t operator()(const DeviceNumber& d) const
    {
        return std::hash<std::uint64_t>()((std::uint64_t(d.first) << 32) | d.second);
    }
};

std::string_view last_component(std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Kernel device name (as in /sys/class/block) to file system label.
std::unordered_map<std::string, std::string> read_labels(const std::filesystem::path& root)
{
    std::unordered_map<std::string, std::string> labels;
    linux_fd::UniqueFd dir_fd = linux_fd::open_dir_at(AT_FDCWD, (root / "dev/disk/by-label").c_str());
    if (!dir_fd) return labels;
    int listing_fd = ::dup(dir_fd.get());
    if (listing_fd < 0) return labels;
    DIR* dir = ::fdopendir(listing_fd);
    if (dir == nullptr) {
        ::close(listing_fd);
        return labels;
    }
    while (dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        std::optional<std::string> target = linux_fd::read_link_at(dir_fd.get(), item->d_name);
        if (!target) continue;
        labels.emplace(std::string(last_component(*target)), decode_udev_label(name));
    }
    ::closedir(dir);
    return labels;
}

// What /sys tells about one block device.
struct BlockDevice {
    std::string kernel_name; // empty when /sys does not know the device
    bool counted = true;
};

BlockDevice describe_block_device(int sys_block_fd, DeviceNumber number)
{
    BlockDevice device;
    if (sys_block_fd < 0) return device; // no /sys: a mounted block device is taken as fixed
    const std::string link = std::to_string(number.first) + ":" + std::to_string(number.second);
    std::optional<std::string> target = linux_fd::read_link_at(sys_block_fd, link.c_str());
    if (!target) return device;
    device.kernel_name = std::string(last_component(*target));

    // A partition's folder sits inside its disk's folder.
    std::string disk_name = device.kernel_name;
    if (::faccessat(sys_block_fd, (link + "/partition").c_str(), F_OK, 0) == 0) {
        std::string_view parent(*target);
        while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
        std::size_t slash = parent.rfind('/');
        if (slash != std::string_view::npos) disk_name = std::string(last_component(parent.substr(0, slash)));
    }
    for (std::string_view excluded : {"loop", "ram", "zram", "sr"}) {
        if (disk_name.starts_with(excluded)) device.counted = false;
    }
    return device;
}

std::optional<DeviceNumber> device_of_mount(const std::filesystem::path& root, const MountEntry& mount)
{
    if (mount.major != 0) return DeviceNumber{mount.major, mount.minor};
    // Some file systems (btrfs) report an anonymous device; the source names
    // the real one.
    if (!mount.source.starts_with("/dev/")) return std::nullopt;
    struct stat info {};
    if (::stat((root / mount.source.substr(1)).c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    return DeviceNumber{major(info.st_rdev), minor(info.st_rdev)};
}

} // namespace

std::vector<VolumeCounters> read_volumes(const std::filesystem::path& root)
{
    std::vector<VolumeCounters> volumes;
    std::string text;
    if (!linux_fd::read_file_at(AT_FDCWD, (root / "proc/self/mountinfo").c_str(), text)) return volumes;
    const std::vector<MountEntry> mounts = parse_mountinfo(text);

    std::unordered_map<DeviceNumber, DiskCounters, DeviceNumberHash> counters;
    if (linux_fd::read_file_at(AT_FDCWD, (root / "proc/diskstats").c_str(), text)) {
        for (const DiskCounters& disk : parse_diskstats(text))
            counters.emplace(DeviceNumber{disk.major, disk.minor}, disk);
    }
    const std::unordered_map<std::string, std::string> labels = read_labels(root);
    linux_fd::UniqueFd sys_block = linux_fd::open_dir_at(AT_FDCWD, (root / "sys/dev/block").c_str());

    std::set<DeviceNumber> seen;
    for (const MountEntry& mount : mounts) {
        std::optional<DeviceNumber> number = device_of_mount(root, mount);
        if (!number || !seen.insert(*number).second) continue;
        BlockDevice device = describe_block_device(sys_block.get(), *number);
        if (!device.counted) continue;

        VolumeCounters volume;
        auto label = labels.find(device.kernel_name);
        volume.name = label != labels.end() && !label->second.empty() ? label->second : mount.mount_point;
        auto found = counters.find(*number);
        if (found != counters.end()) {
            auto bytes = [](std::uint64_t sectors) {
                return sectors > UINT64_MAX / kDiskstatsSectorBytes ? UINT64_MAX : sectors * kDiskstatsSectorBytes;
            };
            volume.read_bytes = bytes(found->second.sectors_read);
            volume.written_bytes = bytes(found->second.sectors_written);
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

} // namespace velto::platform::linux_proc
