/*
 * Windows side of the native files layer. FileReader opens a regular file with full sharing and
 * reads it in chunks. ReplacementFile creates a new file, then writes, flushes and closes it.
 * replace_file moves one file over another, retrying through retry_while_held unless the target
 * refuses for good. final_target resolves reparse points, and path_exists and remove_file are
 * single calls. The classes hold their handle as an intptr_t with kNone for none: native_of takes
 * it out of a Handle, and close_native closes it.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <utility>

#include "platform/native/files.hpp"
#include "platform/windows/error_text.hpp"
#include "platform/windows/file_metadata.hpp"
#include "platform/windows/held_file_retry.hpp"

namespace velto::platform {
namespace native {
namespace {

using win::Handle;
using win::last_os_error;

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// The Handle is taken by value and released, so its destructor does not close the handle. The
// caller owns it from then on.
std::intptr_t native_of(Handle handle) { return reinterpret_cast<std::intptr_t>(handle.release()); }

// The "nothing held" value: INVALID_HANDLE_VALUE's.
constexpr std::intptr_t kNone = -1;

void close_native(std::intptr_t& native)
{
    if (native != kNone) {
        // This temporary Handle closes the handle at the end of the block. exchange leaves kNone
        // behind, so a second call does nothing.
        const Handle closing(handle_of(std::exchange(native, kNone)));
    }
}

} // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path)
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
    // A folder passes the open thanks to backup semantics, so it is refused here, with
    // ERROR_DIRECTORY's text.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error(win::os_error_text(ERROR_DIRECTORY));
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // The size is read once, at open.
    return FileReader(native_of(std::move(file)), size);
}

FileReader::FileReader(FileReader&& other) noexcept : native_(std::exchange(other.native_, kNone)), size_(other.size_)
{}

FileReader::~FileReader() { close_native(native_); }

Result<std::size_t> FileReader::read(char* buffer, std::size_t capacity)
{
    DWORD n = 0;
    // ReadFile takes a DWORD count, so one call reads at most 1 GiB. The caller gets the count
    // actually read, which can be less than capacity.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
    if (!::ReadFile(handle_of(native_), buffer, chunk, &n, nullptr)) return last_os_error();
    return static_cast<std::size_t>(n);
}

// A link (or any other reparse point) that leads to an existing file is
// followed to the end; anything else is its own answer.
Result<std::filesystem::path> final_target(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    const Handle file = win::open_for_metadata(path);
    if (!file) return path;
    // When the path fits, GetFinalPathNameByHandleW returns its length without the terminator.
    // When it does not fit, it returns the size needed including the terminator. For example, a
    // 300-character result first returns 301, the buffer grows to 301, and the second call returns
    // 300.
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()),
                                                         FILE_NAME_NORMALIZED);
        // Any failure to resolve falls back to the path as given.
        if (length == 0) return path;
        if (length < target.size()) {
            target.resize(length);
            return std::filesystem::path(target);
        }
        target.resize(length);
    }
}

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& path, const std::filesystem::path& target)
{
    // A read-only target stays refused, at the replace.
    DWORD attributes = ::GetFileAttributesW(target.c_str());
    // Only hidden and system are carried over from the target. Read-only is not, so the new file
    // stays writable.
    attributes = attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL
                                                       : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    // CREATE_NEW fails when the path already exists, and sharing 0 keeps others out while it is
    // written.
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file) return last_os_error();
    return ReplacementFile(native_of(std::move(file)));
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}

ReplacementFile::~ReplacementFile() { close_native(native_); }

Status ReplacementFile::write(std::string_view content)
{
    while (!content.empty()) {
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        const auto size = static_cast<DWORD>(std::min(content.size(), kChunk));
        DWORD written = 0;
        if (!::WriteFile(handle_of(native_), content.data(), size, &written, nullptr)) return last_os_error();
        // WriteFile may report fewer bytes than asked, and the loop goes on from where it stopped.
        content.remove_prefix(written);
    }
    return {};
}

Status ReplacementFile::flush()
{
    if (!::FlushFileBuffers(handle_of(native_))) return last_os_error();
    return {};
}

Status ReplacementFile::close()
{
    if (native_ == kNone) return {};
    // The handle is taken out before closing, so native_ is kNone whether or not the close fails.
    if (!Handle(handle_of(std::exchange(native_, kNone))).close()) return last_os_error();
    return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const auto move = [&]() -> DWORD {
        return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? ERROR_SUCCESS
                   : ::GetLastError();
    };
    // A read-only file or a folder refuses for good: no one is to wait for.
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    const bool refuses_for_good = attributes != INVALID_FILE_ATTRIBUTES &&
                                  (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
    // Any other target goes through retry_while_held, which is given the move and a Sleep of the
    // milliseconds it asks for.
    const DWORD error = refuses_for_good ? move() : win::retry_while_held(move, [](DWORD ms) { ::Sleep(ms); });
    if (error != ERROR_SUCCESS) return Error(win::os_error_text(error));
    return {};
}

// The result is ignored, so a failed delete is silent.
void remove_file(const std::filesystem::path& path) noexcept { ::DeleteFileW(path.c_str()); }

} // namespace native

// Links are followed, so a link whose target is missing counts as absent.
bool path_exists(const std::filesystem::path& path) { return static_cast<bool>(win::open_for_metadata(path)); }

} // namespace velto::platform
