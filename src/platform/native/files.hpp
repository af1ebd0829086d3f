#pragma once
// What each system's side does for the file rules of platform/files.hpp:
// open, read, create and rename, with the system's error texts. The rules
// themselves (the size cap, the temporary file and the order of the steps)
// live once, in platform/files.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace velto::platform::native {

// A file opened to be read whole.
class FileReader {
public:
    // Only a regular file (links followed): a folder is the system's error
    // for one, anything else "not a regular file". Opening never waits for a
    // writer (a fifo).
    static Result<FileReader> open(const std::filesystem::path& path);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // What the system said at the open; 0 for a file that reports none.
    std::uint64_t size() const { return size_; }

    // Up to `capacity` bytes; 0 at the end.
    Result<std::size_t> read(char* buffer, std::size_t capacity);

private:
    FileReader(std::intptr_t native, std::uint64_t size) : native_(native), size_(size) {}

    std::intptr_t native_ = -1; // the descriptor, or on Windows the handle
    std::uint64_t size_ = 0;
};

// The file `path` finally names, every link followed; a path that names
// nothing is its own answer (so is a link to a missing file's target).
Result<std::filesystem::path> final_target(const std::filesystem::path& path);

// A new file made to replace `target` once written.
class ReplacementFile {
public:
    // Made at `path` only if nothing is there, with what `target` keeps
    // about itself when it exists: its permission bits (Linux), or its
    // hidden and system marks (Windows).
    static Result<ReplacementFile> create(const std::filesystem::path& path, const std::filesystem::path& target);

    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // All of it.
    Status write(std::string_view content);
    // Down to the disk.
    Status flush();
    Status close();

private:
    explicit ReplacementFile(std::intptr_t native) : native_(native) {}

    std::intptr_t native_ = -1;
};

// Renames `from` over `to` in one step.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, if it can; nothing is told.
void remove_file(const std::filesystem::path& path) noexcept;

} // namespace velto::platform::native
