#include <windows.h>

#include <winioctl.h>

#include <map>

#include "platform/windows/devices.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"

// Which volumes count, and how each is named:
// - Every volume the system enumerates that is mounted somewhere (a drive
//   letter or a folder), whose drive type is fixed or removable and whose
//   volume information can be read (a card reader without a card cannot).
// - One entry per volume, however many mount paths it has.
// - The name is the volume label; a volume without one is named by its first
//   mount path ("D:\"), and one whose label another volume has too by both
//   ("Data (E:\)"), so no two volumes share a name.
// - A removable volume's medium is asked for its label at most every
//   kRemovableMediumRecheck; the answer stands meanwhile.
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

std::vector<std::wstring> enumerate_volume_names()
{
    std::vector<std::wstring> names;
    wchar_t name[MAX_PATH + 1] = {};
    HANDLE raw = ::FindFirstVolumeW(name, static_cast<DWORD>(std::size(name)));
    if (raw == INVALID_HANDLE_VALUE) return names;
    std::unique_ptr<void, FindVolumeClose> find(raw);
    do {
        names.emplace_back(until_nul(name, std::size(name)));
    } while (::FindNextVolumeW(raw, name, static_cast<DWORD>(std::size(name))));
    return names;
}

std::optional<std::string> medium_label(const std::wstring& volume_name)
{
    wchar_t label[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(volume_name.c_str(), label, static_cast<DWORD>(std::size(label)), nullptr, nullptr,
                                 nullptr, nullptr, 0))
        return std::nullopt;
    return lossy_utf8(until_nul(label, std::size(label)));
}

// The volume as mounted, without its label; nothing for a volume mounted
// nowhere or of another drive type.
std::optional<Volume> mounted_volume(const VolumeSource& source, const std::wstring& volume_name)
{
    Volume volume;
    volume.mount_paths = source.mount_paths(volume_name);
    if (volume.mount_paths.empty()) return std::nullopt;
    const unsigned type = source.drive_type(volume.mount_paths.front());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) return std::nullopt;
    volume.removable = type == DRIVE_REMOVABLE;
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

VolumeSource system_volume_source()
{
    return VolumeSource{
        .volume_names = enumerate_volume_names,
        .mount_paths = [](const std::wstring& volume_name) { return mount_paths_of(volume_name.c_str()); },
        .drive_type = [](const std::wstring& mount_path) { return ::GetDriveTypeW(mount_path.c_str()); },
        .label = medium_label,
    };
}

std::vector<Volume> VolumeList::list(std::chrono::steady_clock::time_point now)
{
    std::vector<Volume> volumes;
    std::map<std::wstring, Answer> still_there;
    for (const std::wstring& name : source_.volume_names()) {
        std::optional<Volume> volume = mounted_volume(source_, name);
        if (!volume) continue;
        std::optional<std::string> label;
        if (volume->removable) {
            auto known = removable_.find(name);
            if (known == removable_.end() || now - known->second.asked >= kRemovableMediumRecheck)
                known = removable_.insert_or_assign(name, Answer{source_.label(name), now}).first;
            label = known->second.label;
            still_there.insert(*known);
        } else {
            label = source_.label(name);
        }
        // A volume whose information cannot be read (no medium) is left out.
        if (!label) continue;
        volume->label = std::move(*label);
        volumes.push_back(std::move(*volume));
    }
    removable_ = std::move(still_there);
    return volumes;
}

std::vector<Volume> list_volumes() { return VolumeList().list(std::chrono::steady_clock::now()); }

std::vector<std::string> volume_names(const std::vector<Volume>& volumes)
{
    std::map<std::string, std::size_t> label_uses;
    for (const Volume& volume : volumes)
        if (!volume.label.empty()) ++label_uses[volume.label];
    std::vector<std::string> names;
    names.reserve(volumes.size());
    for (const Volume& volume : volumes) {
        const std::string mount_path =
            volume.mount_paths.empty() ? std::string() : lossy_utf8(volume.mount_paths.front());
        if (volume.label.empty()) {
            names.push_back(mount_path);
        } else if (label_uses[volume.label] > 1) {
            names.push_back(volume.label + " (" + mount_path + ")");
        } else {
            names.push_back(volume.label);
        }
    }
    return names;
}

std::vector<VolumeCounters> read_volume_counters(const std::vector<Volume>& volumes)
{
    const std::vector<std::string> names = volume_names(volumes);
    std::vector<VolumeCounters> counters;
    counters.reserve(volumes.size());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        VolumeCounters entry;
        entry.name = names[i];
        read_counters(volumes[i], entry);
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
