#include "platform/filesystem_error.hpp"

#include <cerrno>

#include "platform/windows/error_text.hpp"

namespace velto::platform {
namespace {

// The system's code for an errno value the standard library gives; 0 when
// there is none close enough.
DWORD system_code_of(int errno_value)
{
    switch (errno_value) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // What the system says when a part of a path is a file, not a folder.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EISDIR: return ERROR_DIRECTORY;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return 0;
    }
}

} // namespace

std::string filesystem_error_text(const std::error_code& error)
{
    if (error.category() == std::system_category()) return win::os_error_text(static_cast<DWORD>(error.value()));
    if (const DWORD code = system_code_of(error.value())) return win::os_error_text(code);
    return error.message();
}

std::string folder_not_file_text() { return win::os_error_text(ERROR_DIRECTORY); }

} // namespace velto::platform
