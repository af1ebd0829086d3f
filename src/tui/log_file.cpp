#include "tui/log_file.hpp"

#include <system_error>

#include "core/log.hpp"
#include "platform/paths.hpp"

namespace velto::tui {

Result<std::filesystem::path> log_file_path()
{
    auto state = platform::user_state_dir();
    if (!state) return Error(platform::user_state_dir_unresolved());
    return *state / "velto" / "velto.log";
}

Result<std::filesystem::path> log_to_state_file()
{
    auto path = log_file_path();
    if (path) {
        std::error_code ec;
        const std::filesystem::path folder = path->parent_path();
        // Folders for a user's own state are the user's alone.
        if (std::filesystem::create_directories(folder, ec))
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        if (ec)
            path = Error(ec.message()).context("creating " + folder.string());
        else if (Status opened = log::log_to_file(*path); !opened)
            path = std::move(opened).error();
    }
    if (!path) log::discard_records();
    return path;
}

} // namespace velto::tui
