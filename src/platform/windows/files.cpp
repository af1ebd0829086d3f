#include "platform/files.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/random.hpp"
#include "platform/windows/error_text.hpp"
#include "platform/windows/file_metadata.hpp"

namespace velto::platform {
namespace {

using win::Handle;
using win::last_os_error;

Error too_large(std::size_t max_size)
{
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    if (max_size % kMiB == 0) return Error(fmt::format("file is larger than {} MiB", max_size / kMiB));
    return Error(fmt::format("file is larger than {} bytes", max_size));
}

Status write_all(HANDLE file, std::string_view content)
{
    while (!content.empty()) {
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        const auto size = static_cast<DWORD>(std::min(content.size(), kChunk));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), size, &written, nullptr)) return last_os_error();
        content.remove_prefix(written);
    }
    return {};
}

// The file a path finally names. A link (or any other reparse point) that
// leads to an existing file is followed to the end; anything else is its
// own answer.
std::filesystem::path final_target(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    Handle file = win::open_for_metadata(path);
    if (!file) return path;
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()),
                                                         FILE_NAME_NORMALIZED);
        if (length == 0) return path;
        if (length < target.size()) {
            target.resize(length);
            return target;
        }
        target.resize(length);
    }
}

} // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size)
{
    // Sharing everything, so a reader never stops a writer's replace; backup
    // semantics, so a folder opens and is named as one, not as access denied.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return last_os_error();
    // A device or a pipe ("NUL", "CON", "\\.\pipe\...") is no regular file,
    // and a read from it could wait for ever.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error("not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return last_os_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error(win::os_error_text(ERROR_DIRECTORY));
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > max_size) return too_large(max_size);

    std::string content;
    content.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return last_os_error();
        if (n == 0) break;
        // The file may grow while it is read.
        if (content.size() + n > max_size) return too_large(max_size);
        content.append(buffer, n);
    }
    return content;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content)
{
    // A file kept elsewhere behind a link stays there and the link stays a
    // link: the replace happens beside the link's target.
    const std::filesystem::path target = final_target(path);

    unsigned char tag[6];
    if (Status s = random_bytes(tag, sizeof tag); !s) return s;
    std::wstring suffix = L".tmp-";
    for (unsigned char b : tag) suffix += L"0123456789abcdef"[b & 0xF];
    std::filesystem::path temporary = target;
    temporary += suffix;

    // The replacement keeps what marks the file it replaces as hidden or
    // system; a read-only file stays refused.
    DWORD attributes = ::GetFileAttributesW(target.c_str());
    attributes = attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL
                                                       : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file) return last_os_error();
    Status written = write_all(file.get(), content);
    if (written && !::FlushFileBuffers(file.get())) written = last_os_error();
    if (!file.close() && written) written = last_os_error();
    if (written &&
        !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        written = last_os_error();
    if (!written) ::DeleteFileW(temporary.c_str());
    return written;
}

bool path_exists(const std::filesystem::path& path) { return static_cast<bool>(win::open_for_metadata(path)); }

} // namespace velto::platform
