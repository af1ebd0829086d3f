/*
 * Routes leveled log records through spdlog. Loggers are created lazily under one mutex, and all
 * of them write into a single shared distributing sink. Because of that, log_to_file and
 * discard_records can redirect every logger at once by replacing that sink's children. The first
 * call into any entry point builds the sink with a coloured standard-error child, sets the global
 * level to error, and applies the VELTO_LOG filter. write strips control characters, stores the
 * record while a ScopedCapture is alive, and then logs it.
 */
#include "core/log.hpp"

#include <cstdlib>
#include <mutex>

#include <spdlog/cfg/helpers.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core/unicode.hpp"

namespace velto::log {
namespace {

// The timestamp is in UTC with milliseconds, matching the trailing 'Z'. It is followed by the
// level padded to five characters inside the colour range, then the logger name and the message.
constexpr const char* kPattern = "[%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n] %v";

// g_mutex guards the prefix, the one-time sink setup, the capture state, and the
// lookup-then-create step for loggers.
std::mutex g_mutex;
std::string g_prefix = "velto";
// Every logger writes through this one sink, so where records go can change
// for all of them at once.
std::shared_ptr<spdlog::sinks::dist_sink_mt> g_sink;
bool g_initialised = false;
bool g_capturing = false;
std::vector<Record> g_captured;

spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    }
    // This line is reached only for a value outside the enum; such a value is treated as an error.
    return spdlog::level::err;
}

spdlog::color_mode colour_mode_from_env()
{
    const char* style = std::getenv("VELTO_LOG_STYLE");
    // An unset variable, or any other value, leaves colour on automatic.
    if (style && std::string_view(style) == "never") return spdlog::color_mode::never;
    if (style && std::string_view(style) == "always") return spdlog::color_mode::always;
    return spdlog::color_mode::automatic;
}

void ensure_initialised_locked()
{
    if (g_initialised) return;
    g_sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    g_sink->add_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(colour_mode_from_env()));
    // The level is set before the filter is loaded, so an unset or empty VELTO_LOG leaves only
    // Error records enabled.
    spdlog::set_level(spdlog::level::err);
    if (const char* filter = std::getenv("VELTO_LOG"); filter && *filter) spdlog::cfg::helpers::load_levels(filter);
    g_initialised = true;
}

std::shared_ptr<spdlog::logger> logger_for(const std::string& target)
{
    std::lock_guard lock(g_mutex);
    ensure_initialised_locked();
    // A target's logger is looked up by name first, so it is reused instead of rebuilt.
    if (auto existing = spdlog::get(target)) return existing;
    auto created = std::make_shared<spdlog::logger>(target, g_sink);
    // Applies the filter's level for this name (or the global level).
    spdlog::initialize_logger(created);
    // After initialisation, which installs the registry's default pattern.
    created->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
    // A program may end with _Exit, which flushes no buffer of a file sink.
    created->flush_on(spdlog::level::trace);
    return created;
}

} // namespace

void init_logging(std::string embedding_prefix)
{
    std::lock_guard lock(g_mutex);
    g_prefix = std::move(embedding_prefix);
    ensure_initialised_locked();
}

Status log_to_file(const std::filesystem::path& path)
{
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
    try {
        // The sink's constructor throws when the file cannot be opened. The function returns
        // before g_sink is touched, so records keep going where they went before.
        file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string());
    } catch (const spdlog::spdlog_ex& e) {
        return Error(e.what()).context(fmt::format("opening {}", path.string()));
    }
    // The new sink gets the shared UTC pattern directly, so file records match the format used on
    // standard error.
    file->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
    std::lock_guard lock(g_mutex);
    ensure_initialised_locked();
    // The children are replaced rather than added to, so standard error no longer receives
    // records.
    g_sink->set_sinks({std::move(file)});
    return {};
}

void discard_records()
{
    std::lock_guard lock(g_mutex);
    ensure_initialised_locked();
    // Loggers still run; write() stores captured records before logging, so a capture still sees
    // them.
    g_sink->set_sinks({});
}

std::string target(std::string_view module, Owner owner)
{
    std::string prefix;
    if (owner == Owner::Library) {
        prefix = "velto";
    } else {
        // Only the program prefix needs the lock, because init_logging can change it at any time.
        std::lock_guard lock(g_mutex);
        prefix = g_prefix;
    }
    // An empty module gives the prefix alone. After init_logging("velto_tui"), target("config",
    // Owner::Program) gives "velto_tui::config".
    return module.empty() ? prefix : prefix + "::" + std::string(module);
}

bool enabled(const std::string& target, Level level)
{
    {
        std::lock_guard lock(g_mutex);
        // During a capture this returns true for every level, so log() still formats each record
        // and write() keeps it.
        if (g_capturing) return true;
    }
    return logger_for(target)->should_log(to_spdlog(level));
}

void write(const std::string& target, Level level, std::string_view text)
{
    // Records carry text from outside (plugin names and replies): no escape
    // sequence of theirs reaches a terminal or a file read on one.
    const std::string shown = strip_control_characters(text);
    {
        // The lock is released before logger_for, which takes the same non-recursive mutex again.
        std::lock_guard lock(g_mutex);
        if (g_capturing) g_captured.push_back({target, level, shown});
    }
    logger_for(target)->log(to_spdlog(level), "{}", shown);
}

ScopedCapture::ScopedCapture()
{
    std::lock_guard lock(g_mutex);
    g_capturing = true;
    // Capture state is global, so every live ScopedCapture shares one buffer. Destroying any of
    // them stops capturing and clears that buffer.
    g_captured.clear();
}

ScopedCapture::~ScopedCapture()
{
    std::lock_guard lock(g_mutex);
    g_capturing = false;
    g_captured.clear();
}

std::vector<Record> ScopedCapture::records() const
{
    std::lock_guard lock(g_mutex);
    return g_captured;
}

std::vector<std::string> ScopedCapture::texts(const std::string& target, Level level) const
{
    std::vector<std::string> out;
    // The filter runs over a copy taken under the lock, so it does not hold the mutex while
    // scanning.
    for (const Record& r : records())
        if (r.target == target && r.level == level) out.push_back(r.text);
    return out;
}

} // namespace velto::log
