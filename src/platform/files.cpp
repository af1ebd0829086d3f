#include "platform/files.hpp"

#include <fmt/format.h>

#include "platform/native/files.hpp"
#include "platform/random.hpp"

namespace velto::platform {
namespace {

Error too_large(std::size_t max_size)
{
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    if (max_size % kMiB == 0) return Error(fmt::format("file is larger than {} MiB", max_size / kMiB));
    return Error(fmt::format("file is larger than {} bytes", max_size));
}

// A name beside `target` that no other writer picks: ".tmp-" and twelve
// random hexadecimal digits after the target's name.
Result<std::filesystem::path> temporary_beside(const std::filesystem::path& target)
{
    unsigned char tag[6];
    if (Status s = random_bytes(tag, sizeof tag); !s) return std::move(s).error();
    std::string suffix = ".tmp-";
    for (unsigned char b : tag) suffix += "0123456789abcdef"[b & 0xF];
    std::filesystem::path temporary = target;
    temporary += std::filesystem::path(suffix);
    return temporary;
}

} // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size)
{
    auto file = native::FileReader::open(path);
    if (!file) return std::move(file).error();
    if (file->size() > max_size) return too_large(max_size);

    std::string content;
    content.reserve(static_cast<std::size_t>(file->size()));
    char buffer[65536];
    for (;;) {
        auto n = file->read(buffer, sizeof buffer);
        if (!n) return std::move(n).error();
        if (*n == 0) break;
        // The file may grow while it is read, and kernel files report no size.
        if (content.size() + *n > max_size) return too_large(max_size);
        content.append(buffer, *n);
    }
    return content;
}

namespace {

// The replacement's steps, once for both writers: a new file beside the
// target that `fill` writes, flushed and renamed over the target, or removed
// when any step failed.
template <typename Fill>
Status replace_with(const std::filesystem::path& path, Fill&& fill)
{
    // A file kept elsewhere (a dotfiles folder) behind a link stays there and
    // the link stays a link: the replace happens beside the link's target.
    auto target = native::final_target(path);
    if (!target) return std::move(target).error();
    auto temporary = temporary_beside(*target);
    if (!temporary) return std::move(temporary).error();

    auto file = native::ReplacementFile::create(*temporary, *target);
    if (!file) return std::move(file).error();
    Status written = fill(*file);
    if (written) written = file->flush();
    if (Status closed = file->close(); !closed && written) written = std::move(closed);
    if (written) written = native::replace_file(*temporary, *target);
    if (!written) native::remove_file(*temporary);
    return written;
}

} // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view content)
{
    return replace_with(path, [&](native::ReplacementFile& file) { return file.write(content); });
}

Status copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to)
{
    auto source = native::FileReader::open(from);
    if (!source) return std::move(source).error();
    return replace_with(to, [&](native::ReplacementFile& file) -> Status {
        char buffer[65536];
        for (;;) {
            auto n = source->read(buffer, sizeof buffer);
            if (!n) return std::move(n).error();
            if (*n == 0) return {};
            if (Status written = file.write({buffer, *n}); !written) return written;
        }
    });
}

} // namespace velto::platform
