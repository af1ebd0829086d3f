// settings.toml on disk: the load that never fails and the save that both
// programs share, under a lock.
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "config/settings.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/unicode.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

const log::Logger kSettingsLog("settings", log::Owner::Library);

std::string shown(const fs::path& path) { return lossy_utf8(path_to_utf8(path)); }

// Why a folder could not be created, in the user's terms: a symbolic link
// that points nowhere stands in the way of a folder of that name, which the
// system only calls "File exists".
Error folder_error(const fs::path& folder, const std::error_code& ec)
{
    std::error_code ignored;
    for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        if (fs::is_symlink(p, ignored) && !fs::exists(p, ignored)) {
            const fs::path target = fs::read_symlink(p, ignored);
            return Error(fmt::format("{} is a symbolic link to {}, which does not exist", shown(p), shown(target)));
        }
        if (p == p.parent_path()) break;
    }
    return Error(ec.message());
}

// The file a save replaces: where a link points, since the replacement
// happens beside its target.
fs::path replaced_file(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    fs::path target = fs::weakly_canonical(path, ec);
    return ec ? path : target;
}

constexpr std::string_view kBadSuffix = ".bad";
constexpr std::string_view kPartSuffix = ".part";

// Whether `other` is a temporary file of the replacement of `name`: ".tmp-"
// and six hexadecimal digits after it.
bool is_temporary_of(std::string_view other, std::string_view name)
{
    constexpr std::string_view kTemporary = ".tmp-";
    const std::size_t digits = name.size() + kTemporary.size();
    return other.size() == digits + 6 && other.starts_with(name) && other.substr(name.size()).starts_with(kTemporary) &&
           other.find_first_not_of("0123456789abcdef", digits) == std::string_view::npos;
}

// Removes what saves ended half-way left beside the file: the temporary
// files of the replacement (<name>.tmp- and six hexadecimal digits) and a
// copy of a bad file not yet renamed. Only called under the lock, while no
// other save can be writing one.
void remove_leftovers(const fs::path& file)
{
    const std::string name = path_to_utf8(file.filename());
    const std::string bad = name + std::string(kBadSuffix);
    // Copies of a bad file are written under the same temporary names; a
    // ".part" is what earlier versions wrote one under.
    const std::string part = bad + std::string(kPartSuffix);
    std::error_code ec;
    fs::directory_iterator entries(file.parent_path(), ec);
    if (ec) return;
    for (const fs::directory_entry& entry : entries) {
        const std::string other = path_to_utf8(entry.path().filename());
        if (!is_temporary_of(other, name) && !is_temporary_of(other, bad) && other != part) continue;
        std::error_code removed;
        if (entry.is_regular_file(removed) && fs::remove(entry.path(), removed))
            kSettingsLog.info("Removed {}, left by a save that did not finish", shown(entry.path()));
    }
}

// Copies a file nothing could be read from to <name>.bad before the save
// replaces it.
Status keep_as_bad(const fs::path& path)
{
    fs::path kept = path;
    kept += std::string(kBadSuffix);
    if (Status copied = platform::copy_file_atomically(path, kept); !copied)
        return std::move(copied)
            .context("copying it to " + shown(kept.filename()))
            .context("the file could not be read, and no copy of it could be made; it is left as it is");
    return {};
}

} // namespace

LoadedSettings load_user_settings_noticed()
{
    const fs::path path = settings_path();
    if (!platform::path_exists(path)) {
        kSettingsLog.info("Using default settings: {}", "reading " + shown(path));
        return {default_user_settings(), std::nullopt, {}};
    }
    LoadedSettings loaded;
    SettingsFindings& found = loaded.findings;
    found.file = shown(path);
    found.bad_name = path_to_utf8(path.filename()) + std::string(kBadSuffix);
    // Nothing of the file could be read: the defaults, and the next save
    // keeps the file beside the one it writes (a fifo or a folder holds
    // nothing to keep).
    auto nothing_read = [&](std::string_view step, const std::string& cause) {
        kSettingsLog.info("Using default settings: {} {}", step, shown(path));
        found.unreadable = cause;
        std::error_code ec;
        found.can_keep = fs::is_regular_file(path, ec);
    };
    auto text = platform::read_file(path);
    if (!text) {
        nothing_read("reading", text.error().message());
    } else {
        SettingsReading reading = read_user_settings_text(*text);
        loaded.settings = std::move(reading.settings);
        if (reading.unreadable) {
            nothing_read("parsing", *reading.unreadable);
        } else {
            found.faults = std::move(reading.faults);
            found.more_faults = reading.more_faults;
            found.unread = unread_settings_keys(reading);
            for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i)
                for (const SettingsKeyLines& place : reading.places[i])
                    if (found.unread.test(i)) found.unread_lines[i] += place.last - place.first + 1;
            found.moved = std::move(reading.moved);
        }
    }
    loaded.notice = settings_notice(found);
    if (loaded.notice) kSettingsLog.warn("{}", *loaded.notice);
    return loaded;
}

SettingsSaveReport& SettingsSaveReport::operator|=(const SettingsSaveReport& later)
{
    saved = saved || later.saved;
    kept_bad = kept_bad || later.kept_bad;
    whole = whole || later.whole;
    replaced |= later.replaced;
    return *this;
}

UserSettings load_user_settings() { return load_user_settings_noticed().settings; }

Status save_user_settings(const UserSettings& settings, SettingsKeys changed)
{
    auto saved = save_user_settings_reported(settings, changed);
    if (!saved) return std::move(saved).error();
    return {};
}

Result<SettingsSaveReport> save_user_settings_reported(const UserSettings& settings, SettingsKeys changed)
{
    const fs::path path = settings_path();
    const fs::path parent = path.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return folder_error(parent, ec).context("creating " + shown(parent));

    // Nothing is written for a record the next load would refuse.
    if (auto text = settings_to_toml(settings); !text) return std::move(text).error().context("serializing settings");

    // Both programs save to the same file: from the re-read to the rename
    // no other save runs, so neither overwrites what the other wrote.
    fs::path lock_path = path;
    lock_path += ".lock";
    auto lock = platform::FileLock::acquire(lock_path, kSettingsLockWait);
    if (!lock) {
        Error error = std::move(lock).error();
        if (error.message() == platform::kLockHeldElsewhere)
            error.context(fmt::format("waiting {} s for {}", kSettingsLockWait.count(), shown(lock_path)));
        return std::move(error).context("writing " + shown(path));
    }
    remove_leftovers(replaced_file(path));

    std::string current;
    SettingsReading reading;
    if (platform::path_exists(path)) {
        auto text = platform::read_file(path);
        if (text) {
            current = std::move(*text);
            reading = read_user_settings_text(current);
        } else {
            reading.unreadable = text.error().message();
        }
    }
    auto text = merge_settings_text(current, reading, settings, changed);
    if (!text) return std::move(text).error().context("serializing settings");
    SettingsSaveReport report{true, false, text->whole, text->replaced_unread};
    // What the save drops of a file it could not read is kept.
    if ((text->drops_unread || reading.unreadable) && fs::is_regular_file(path, ec)) {
        if (Status kept = keep_as_bad(path); !kept) return std::move(kept).context("writing " + shown(path)).error();
        kSettingsLog.warn("{} held what could not be read, and the save writes over it: kept as {}", shown(path),
                          path_to_utf8(path.filename()) + std::string(kBadSuffix));
        report.kept_bad = true;
    }
    // Through a temporary file and a rename: a reader never sees half a file.
    if (Status s = platform::write_file_atomically(path, text->text); !s)
        return std::move(s).context("writing " + shown(path)).error();

    kSettingsLog.info("Settings saved to {}", shown(path));
    return report;
}

} // namespace velto
