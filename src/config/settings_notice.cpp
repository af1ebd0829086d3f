// What the user is told of a settings.toml that could not be read whole: at
// start, and at the end as the saves of the run left the file.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/settings.hpp"

namespace velto {
namespace {

// The faults named, and how many more there were.
std::string fault_list(const SettingsFindings& found)
{
    std::string list = fmt::format("{}", fmt::join(found.faults, ", "));
    if (found.more_faults > 0) list += fmt::format(" and {} more", found.more_faults);
    return list;
}

std::string key_names(SettingsKeys keys)
{
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i)
        if (keys.test(i)) names.push_back(kSettingsKeys[i].name);
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string nothing_read_told(const SettingsFindings& found, const SettingsSaveReport& saves)
{
    std::string told = fmt::format("{} could not be read: {}; defaults in use", found.file, *found.unreadable);
    if (saves.kept_bad)
        told += ", and the save kept the file as " + found.bad_name;
    else if (!saves.saved && found.can_keep)
        told += ", and the next save keeps the file as " + found.bad_name;
    return told;
}

std::string faults_told(const SettingsFindings& found, const SettingsSaveReport& saves)
{
    const std::string where = "Some settings in " + found.file + " could not be read";
    const std::string stay = fmt::format(
        "their lines stay as written, and a save that changes one of them keeps the file as {} first", found.bad_name);
    if (saves.whole && saves.kept_bad)
        return fmt::format("{}: {}; the save kept the file as {} and wrote every setting in its place", where,
                           fault_list(found), found.bad_name);
    const SettingsKeys replaced = saves.replaced & found.unread;
    const SettingsKeys unread = found.unread & ~replaced;
    if (replaced.none())
        return fmt::format("{} and take their defaults: {}{}", where, fault_list(found),
                           unread.any() ? "; " + stay : "");
    std::size_t lines = 0;
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i)
        if (replaced.test(i)) lines += found.unread_lines[i];
    std::string told =
        fmt::format("{}: {}; the save kept the file as {} and replaced {} of {}", where, fault_list(found),
                    found.bad_name, lines == 1 ? "the line" : "the lines", key_names(replaced));
    if (unread.count() == 1)
        told += fmt::format("; {} takes its default: its lines stay as written, and a save that changes it keeps the "
                            "file as {} first",
                            key_names(unread), found.bad_name);
    else if (unread.any())
        told += fmt::format("; {} take their defaults: {}", key_names(unread), stay);
    return told;
}

} // namespace

std::optional<std::string> settings_notice(const SettingsFindings& found, const SettingsSaveReport& saves)
{
    if (found.unreadable) return nothing_read_told(found, saves);
    std::vector<std::string> parts;
    if (!found.faults.empty()) parts.push_back(faults_told(found, saves));
    if (!found.moved.empty())
        parts.push_back(fmt::format("Settings in {} stood below a table header and were read there; {}: {}", found.file,
                                    saves.saved ? "the save moved them back to the top"
                                                : "the next save moves them back to the top",
                                    fmt::join(found.moved, ", ")));
    if (parts.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(parts, ". "));
}

} // namespace velto
