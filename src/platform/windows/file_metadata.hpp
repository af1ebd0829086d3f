#pragma once
// Opening a path only to ask about it.

#include <filesystem>

#include "platform/windows/handle.hpp"

namespace velto::platform::win {

// Opens `path` (links followed, folders too) with no access to its content:
// enough for its metadata, and never refused because another program holds
// the file open without sharing.
inline Handle open_for_metadata(const std::filesystem::path& path)
{
    return Handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

} // namespace velto::platform::win
