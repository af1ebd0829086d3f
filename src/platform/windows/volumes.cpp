#include <windows.h>

#include <winioctl.h>

#include "platform/windows/devices.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"

// Which volumes count, and how each is named:
// - Every volume the system enumerates that is mounted somewhere (a drive
//   letter or a folder), whose drive type is fixed or removable and whose
//   volume information can be read (a card reader without a card cannot).
// - One entry per volume, however many mount paths it has.
// - The name is the volume label; a volume without one is named by its first
//   mount path ("D:\"), so two unlabelled volumes never share a name.
// - Bytes read and written are the disk performance counters of the volume's
//   device; both are 0 where the system keeps none.

namespace velto::platform::win {
namespace {

struct FindVolumeClose {
    void operator()(HANDLE find) const { ::FindVolumeClose(find); }
};

// The mount paths of a volume, from a list of NUL-ended texts ended by an
// empty one.
std::vector<std::wstring> mount_paths_of(const wchar_t* volume_name)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD needed = 0;
        if (::GetVolumePathNamesForVolumeNameW(volume_name, buffer.data(), static_cast<DWORD>(buffer.size()), &needed))
            break;
        if (::GetLastError() != ERROR_MORE_DATA || needed <= buffer.size()) return {};
        buffer.assign(needed, L'\0');
    }
    std::vector<std::wstring> paths;
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
        const std::size_t end = buffer.find(L'\0', at);
        paths.emplace_back(buffer, at, end - at);
        at = end + 1;
    }
    return paths;
}

std::optional<Volume> describe_volume(const wchar_t* volume_name)
{
    Volume volume;
    volume.mount_paths = mount_paths_of(volume_name);
    if (volume.mount_paths.empty()) return std::nullopt;
    const UINT type = ::GetDriveTypeW(volume.mount_paths.front().c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) return std::nullopt;
    wchar_t label[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(volume_name, label, static_cast<DWORD>(std::size(label)), nullptr, nullptr, nullptr,
                                 nullptr, 0))
        return std::nullopt;
    volume.label = lossy_utf8(until_nul(label, std::size(label)));
    // The device is the volume's name without its closing backslash.
    volume.device = volume_name;
    if (!volume.device.empty() && volume.device.back() == L'\\') volume.device.pop_back();
    return volume;
}

void read_counters(const Volume& volume, VolumeCounters& counters)
{
    // No access rights are needed for the performance request, so no
    // administrator either.
    const Handle device(::CreateFileW(volume.device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!device) return;
    DISK_PERFORMANCE performance{};
    DWORD returned = 0;
    if (!::DeviceIoControl(device.get(), IOCTL_DISK_PERFORMANCE, nullptr, 0, &performance, sizeof performance,
                           &returned, nullptr))
        return;
    if (performance.BytesRead.QuadPart < 0 || performance.BytesWritten.QuadPart < 0) return;
    counters.read_bytes = static_cast<std::uint64_t>(performance.BytesRead.QuadPart);
    counters.written_bytes = static_cast<std::uint64_t>(performance.BytesWritten.QuadPart);
}

} // namespace

std::vector<Volume> list_volumes()
{
    std::vector<Volume> volumes;
    wchar_t name[MAX_PATH + 1] = {};
    HANDLE raw = ::FindFirstVolumeW(name, static_cast<DWORD>(std::size(name)));
    if (raw == INVALID_HANDLE_VALUE) return volumes;
    std::unique_ptr<void, FindVolumeClose> find(raw);
    do {
        if (std::optional<Volume> volume = describe_volume(name)) volumes.push_back(std::move(*volume));
    } while (::FindNextVolumeW(raw, name, static_cast<DWORD>(std::size(name))));
    return volumes;
}

std::vector<VolumeCounters> read_volumes()
{
    std::vector<VolumeCounters> counters;
    for (const Volume& volume : list_volumes()) {
        VolumeCounters entry;
        entry.name = volume.label.empty() ? lossy_utf8(volume.mount_paths.front()) : volume.label;
        read_counters(volume, entry);
        counters.push_back(std::move(entry));
    }
    return counters;
}

std::optional<VolumeSpace> volume_space(const std::wstring& mount_path)
{
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!::GetDiskFreeSpaceExW(mount_path.c_str(), &available, &total, nullptr)) return std::nullopt;
    return VolumeSpace{total.QuadPart, available.QuadPart};
}

} // namespace velto::platform::win
