/*
 * Reads a file's stamp through a handle opened only for metadata: its last write time in
 * nanoseconds since 1970, volume serial number, file index and size. There is no stamp when the
 * path cannot be opened or asked.
 */
#include "platform/file_stamp.hpp"

#include "platform/windows/error_text.hpp"
#include "platform/windows/file_metadata.hpp"

namespace velto::platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path)
{
    win::Handle file = win::open_for_metadata(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    // File times count 100 ns steps from 1601; the stamp counts from 1970.
    constexpr std::int64_t kFrom1601To1970 = 116'444'736'000'000'000;
    // A write time equal to kFrom1601To1970 gives modified_ns 0, and one step more gives 100.
    const auto written = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                   info.ftLastWriteTime.dwLowDateTime);
    FileStamp stamp;
    stamp.modified_ns = (written - kFrom1601To1970) * 100;
    stamp.device = info.dwVolumeSerialNumber;
    // The volume serial and this index together identify the file, so two paths with equal device
    // and inode are the same file.
    stamp.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return stamp;
}

} // namespace velto::platform
