#pragma once
// Leveled logging with one target per module.
//
// Shared modules (settings, telemetry) always log as "velto::<module>". The
// modules a program builds into itself (config, data, plugin) log under the
// program's prefix: "velto_tui::config" in the terminal program,
// "velto::config" in the desktop program. init_logging() picks the prefix.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"

namespace velto::log {

enum class Level { Error, Warn, Info, Debug };

// Who names a module's target.
enum class Owner {
    Library, // always "velto::<module>"
    Program, // "<embedding prefix>::<module>"
};

// Reads the filter from VELTO_LOG (a level, or target=level pairs separated by
// commas) and the colour style from VELTO_LOG_STYLE ("never", "always",
// anything else automatic). Without a filter only Error records are written.
// Records go to standard error. `embedding_prefix` is "velto_tui" or "velto".
// Control characters are dropped from every record.
void init_logging(std::string embedding_prefix);

// From now on every record is appended to this file (created when missing,
// with its folders) instead of standard error; on an error records go where
// they went before.
Status log_to_file(const std::filesystem::path& path);
// From now on records are written nowhere (a capture still sees them).
void discard_records();

// The target name of a module, e.g. target("config", Owner::Program).
std::string target(std::string_view module, Owner owner);

bool enabled(const std::string& target, Level level);
void write(const std::string& target, Level level, std::string_view text);

template <class... Args>
void log(const std::string& target, Level level, fmt::format_string<Args...> format, Args&&... args)
{
    if (!enabled(target, level)) return;
    write(target, level, fmt::format(format, std::forward<Args>(args)...));
}

struct Record {
    std::string target;
    Level level;
    std::string text;
};

// For tests: while one is alive, every record of every level is kept here
// (whatever the filter says) as well as written as usual.
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    std::vector<Record> records() const;
    // Texts of the records with this target and level, in order.
    std::vector<std::string> texts(const std::string& target, Level level) const;
};

// A module's handle: resolves its target name once.
class Logger {
public:
    Logger(std::string_view module, Owner owner) : module_(module), owner_(owner) {}
    explicit Logger(std::string exact_target) : exact_(std::move(exact_target)) {}

    // Resolved on every call: the prefix may be set after a static Logger is built.
    std::string name() const { return exact_.empty() ? target(module_, owner_) : exact_; }

    template <class... Args>
    void error(fmt::format_string<Args...> f, Args&&... a) const
    {
        log(name(), Level::Error, f, std::forward<Args>(a)...);
    }
    template <class... Args>
    void warn(fmt::format_string<Args...> f, Args&&... a) const
    {
        log(name(), Level::Warn, f, std::forward<Args>(a)...);
    }
    template <class... Args>
    void info(fmt::format_string<Args...> f, Args&&... a) const
    {
        log(name(), Level::Info, f, std::forward<Args>(a)...);
    }
    template <class... Args>
    void debug(fmt::format_string<Args...> f, Args&&... a) const
    {
        log(name(), Level::Debug, f, std::forward<Args>(a)...);
    }

private:
    std::string module_;
    Owner owner_ = Owner::Library;
    std::string exact_;
};

} // namespace velto::log
