#include "gtk/tray_icon_folder.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/termination.hpp"

namespace velto::gui::gtk {
namespace {

// Pictures kept on disk: the current one and the one before it.
constexpr std::size_t kKeptPictures = 2;

Error folder_error(const std::filesystem::path& path, int errnum)
{
    return Error(fmt::format("creating tray icon folder {}: {}", path.string(), system_error_text(errnum)));
}

constexpr std::string_view kFolderPrefix = "velto-tray-";
constexpr std::string_view kPicturePrefix = "velto-cpu-";

// The folder carries the pid of the program that made it, so a later start
// can tell a folder left behind by a program that no longer runs.
std::optional<std::filesystem::path> made_private_folder(const std::filesystem::path& base, int& errnum)
{
    std::string pattern = (base / fmt::format("{}{}-XXXXXX", kFolderPrefix, ::getpid())).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        errnum = errno;
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

// The decimal number at the start of `text`, up to `end`; nothing when there is none.
std::optional<long> leading_pid(std::string_view text, char end)
{
    long pid = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 10; ++i) pid = pid * 10 + (text[i] - '0');
    if (i == 0 || i >= text.size() || text[i] != end || pid <= 0) return std::nullopt;
    return pid;
}

bool is_our_file(std::string_view name)
{
    if (name.starts_with('.')) name.remove_prefix(1);
    return name.starts_with(kPicturePrefix);
}

// The pid that made a folder of ours: in its name ("velto-tray-<pid>-XXXXXX"),
// or, for a folder named without it, in its pictures' names
// ("velto-cpu-<pid>-<n>.png").
std::optional<long> folder_owner(const std::filesystem::path& folder)
{
    const std::string name = folder.filename().string();
    if (auto pid = leading_pid(std::string_view(name).substr(kFolderPrefix.size()), '-')) return pid;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name_text = entry.path().filename().string();
        std::string_view file = name_text;
        if (file.starts_with('.')) file.remove_prefix(1);
        if (!file.starts_with(kPicturePrefix)) continue;
        if (auto pid = leading_pid(file.substr(kPicturePrefix.size()), '-')) return pid;
    }
    return std::nullopt;
}

bool runs(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Removes the picture folders under `base` that a program which no longer
// runs left behind (killed, or crashed): only our own folders, and in them
// only our pictures; a folder holding anything else stays.
void sweep_left_behind(const std::filesystem::path& base)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        if (!entry.path().filename().string().starts_with(kFolderPrefix)) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const std::optional<long> owner = folder_owner(entry.path());
        if (!owner || *owner == ::getpid() || runs(*owner)) continue;
        std::error_code remove_ec;
        for (const auto& file : std::filesystem::directory_iterator(entry.path(), remove_ec))
            if (is_our_file(file.path().filename().native())) std::filesystem::remove(file.path(), remove_ec);
        ::rmdir(entry.path().c_str());
    }
}

// The folder to remove when a signal ends the program, as plain bytes for
// the signal handler. One at a time: the program has one tray icon.
char g_fatal_folder[PATH_MAX];
std::atomic<bool> g_fatal_folder_set{false};

// Async-signal-safe: system calls only.
void remove_fatal_folder()
{
    const int dir = ::open(g_fatal_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir >= 0) {
        alignas(8) char buffer[4096];
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(dir, 0, SEEK_SET);
            long n;
            while ((n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
                for (long at = 0; at < n;) {
                    auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
                    at += entry->d_reclen;
                    const char* name = entry->d_name;
                    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                    if (::unlinkat(dir, name, 0) == 0) removed = true;
                }
            }
        }
        ::close(dir);
    }
    ::rmdir(g_fatal_folder);
}

// The tray's step of the end's clean-up (platform/termination.hpp).
void remove_fatal_folder_on_ending(platform::Ending) noexcept
{
    const int saved_errno = errno;
    if (g_fatal_folder_set.exchange(false)) remove_fatal_folder();
    errno = saved_errno;
}

void register_fatal_folder(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (text.size() >= sizeof g_fatal_folder) return;
    g_fatal_folder_set = false;
    std::memcpy(g_fatal_folder, text.c_str(), text.size() + 1);
    g_fatal_folder_set = true;
}

void unregister_fatal_folder(const std::filesystem::path& path)
{
    if (g_fatal_folder_set && path.native() == g_fatal_folder) g_fatal_folder_set = false;
}

} // namespace

TrayIconFolder::TrayIconFolder(std::filesystem::path path, bool made_here)
    : path_(std::move(path)), made_here_(made_here)
{
    if (made_here_) register_fatal_folder(path_);
}

TrayIconFolder::TrayIconFolder(TrayIconFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), made_here_(std::exchange(other.made_here_, false)), next_(other.next_),
      written_(std::exchange(other.written_, {}))
{}

Result<TrayIconFolder> TrayIconFolder::create()
{
    if (const char* chosen = std::getenv(kTrayIconDirVariable); chosen != nullptr && *chosen != '\0') {
        const std::filesystem::path path(chosen);
        if (::mkdir(path.c_str(), 0700) == 0) return TrayIconFolder(path, true);
        const int errnum = errno;
        std::error_code ec;
        if (errnum == EEXIST && std::filesystem::is_directory(path, ec)) return TrayIconFolder(path, false);
        return folder_error(path, errnum);
    }

    int errnum = 0;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        sweep_left_behind(runtime);
        if (auto made = made_private_folder(runtime, errnum)) return TrayIconFolder(*made, true);
    }
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (ec) return folder_error("velto-tray-XXXXXX", ec.value());
    sweep_left_behind(temporary);
    if (auto made = made_private_folder(temporary, errnum)) return TrayIconFolder(*made, true);
    return folder_error(temporary / "velto-tray-XXXXXX", errnum);
}

TrayIconFolder::~TrayIconFolder()
{
    std::error_code ec;
    if (made_here_) unregister_fatal_folder(path_);
    for (const auto& file : written_) std::filesystem::remove(file, ec);
    // Only a folder made here, and only when nothing else was put in it.
    if (made_here_) std::filesystem::remove(path_, ec);
}

Result<std::string> TrayIconFolder::add(const TrayPicture& picture)
{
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
    if (written_.size() > kKeptPictures) {
        std::error_code ec;
        std::filesystem::remove(written_.front(), ec);
        written_.erase(written_.begin());
    }
    return name;
}

void remove_tray_folder_on_ending_signals()
{
    platform::add_termination_cleanup(platform::CleanupStep::RemoveTrayFolder, remove_fatal_folder_on_ending);
}

} // namespace velto::gui::gtk
