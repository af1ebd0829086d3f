/*
 * Keeps the folder where tray pictures are written as PNG files for a tray host to load, and
 * cleans it up. create uses the folder named by kTrayIconDirVariable, making it with mode 0700 or
 * reusing an existing directory. Without that variable, it makes a fresh private folder under
 * XDG_RUNTIME_DIR or the system temporary directory. add writes each picture under a new name,
 * keeps only the newest two files and returns the name without its extension. The destructor
 * removes the kept files and, when this object made the folder, the folder itself.
 */
#include "tray_icon_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::gui {
namespace {

// Pictures kept on disk: the current one and the one before it.
constexpr std::size_t kKeptPictures = 2;

Error folder_error(const std::filesystem::path& path, int errnum)
{
    return Error(fmt::format("creating tray icon folder {}: {}", path.string(), system_error_text(errnum)));
}

std::optional<std::filesystem::path> made_private_folder(const std::filesystem::path& base, int& errnum)
{
    std::string pattern = (base / "velto-tray-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        errnum = errno;
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

} // namespace

TrayIconFolder::TrayIconFolder(std::filesystem::path path, bool made_here) : path_(std::move(path)), made_here_(made_here)
{
}

// The moved-from object is left with no path, no files and made_here_ false, so its destructor
// removes nothing.
TrayIconFolder::TrayIconFolder(TrayIconFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      made_here_(std::exchange(other.made_here_, false)),
      next_(other.next_),
      written_(std::exchange(other.written_, {}))
{
}

Result<TrayIconFolder> TrayIconFolder::create()
{
    if (const char* chosen = std::getenv(kTrayIconDirVariable); chosen != nullptr && *chosen != '\0') {
        const std::filesystem::path path(chosen);
        if (::mkdir(path.c_str(), 0700) == 0) return TrayIconFolder(path, true);
        const int errnum = errno;
        std::error_code ec;
        // An existing directory is reused but not marked as made here, so the destructor leaves it
        // in place.
        if (errnum == EEXIST && std::filesystem::is_directory(path, ec)) return TrayIconFolder(path, false);
        return folder_error(path, errnum);
    }

    int errnum = 0;
    // Only an absolute XDG_RUNTIME_DIR is tried; if making the folder there fails, the temporary
    // directory is tried next, and its error is the one reported.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        if (auto made = made_private_folder(runtime, errnum)) return TrayIconFolder(*made, true);
    }
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (ec) return folder_error("velto-tray-XXXXXX", ec.value());
    if (auto made = made_private_folder(temporary, errnum)) return TrayIconFolder(*made, true);
    return folder_error(temporary / "velto-tray-XXXXXX", errnum);
}

TrayIconFolder::~TrayIconFolder()
{
    std::error_code ec;
    for (const auto& file : written_) std::filesystem::remove(file, ec);
    // Only a folder made here, and only when nothing else was put in it.
    if (made_here_) std::filesystem::remove(path_, ec);
}

Result<std::string> TrayIconFolder::add(const TrayPicture& picture)
{
    // The process id and a running counter keep names distinct, e.g. velto-cpu-1234-0, then
    // velto-cpu-1234-1.
    std::string name = fmt::format("velto-cpu-{}-{}", ::getpid(), next_++);
    std::filesystem::path file = path_ / (name + ".png");
    // Written aside and renamed into place: a tray host that reads the
    // picture while it is being written would show half of it.
    const std::filesystem::path partial = path_ / ("." + name + ".part");
    if (Status written = write_tray_png(picture, partial); !written) {
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        return std::move(written).error();
    }
    if (::rename(partial.c_str(), file.c_str()) != 0) {
        const int errnum = errno;
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        return Error(fmt::format("placing tray picture {}: {}", file.string(), system_error_text(errnum)));
    }
    written_.push_back(std::move(file));
    // After a third picture the oldest file is deleted, so the current picture and the one before
    // it stay on disk.
    if (written_.size() > kKeptPictures) {
        std::error_code ec;
        std::filesystem::remove(written_.front(), ec);
        written_.erase(written_.begin());
    }
    return name;
}

} // namespace velto::gui
