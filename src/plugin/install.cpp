#include "plugin/install.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "core/path_text.hpp"
#include "core/unicode.hpp"
#include "platform/files.hpp"
#include "platform/filesystem_error.hpp"
#include "platform/interrupt.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "plugin/excerpt.hpp"
#include "plugin/line_reader.hpp"
#include "plugin/program_check.hpp"
#include "plugin/registry_text.hpp"

namespace velto {
namespace {

// How long a plugin that answered may take to exit after its input closed.
constexpr std::chrono::milliseconds kProbeExitGrace{1000};

// The install's temporary copy in plugins_dir: deleted unless it was moved
// into place, also when a signal ends the program meanwhile.
class TemporaryCopy {
public:
    explicit TemporaryCopy(std::filesystem::path path) : path_(std::move(path))
    {
        platform::set_interrupt_file(path_); // before the file exists: no moment unguarded
    }
    ~TemporaryCopy()
    {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        platform::clear_interrupt_file();
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void keep()
    {
        platform::clear_interrupt_file();
        path_.clear();
    }

private:
    std::filesystem::path path_;
};

constexpr std::string_view kTemporaryPrefix = ".install-";

// ".install-<pid>-<random>-<file name>": the pid tells a later install
// whether the copy's installer still runs.
Result<std::string> temporary_name(const std::string& file_name)
{
    unsigned char tag[6];
    if (Status s = platform::random_bytes(tag, sizeof tag); !s) return std::move(s).error();
    std::string name = std::string(kTemporaryPrefix) + std::to_string(platform::current_process_id()) + "-";
    for (unsigned char b : tag) {
        name += "0123456789abcdef"[b >> 4];
        name += "0123456789abcdef"[b & 0xF];
    }
    return name + "-" + file_name;
}

// Temporary copies whose installer is gone (killed outright, or a crash)
// are deleted; those of an install still running elsewhere stay.
void remove_abandoned_copies(const std::filesystem::path& plugins_dir)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(plugins_dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kTemporaryPrefix)) continue;
        const std::string_view rest = std::string_view(name).substr(kTemporaryPrefix.size());
        int pid = 0;
        auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        const bool owner_running = parsed == std::errc() && end != rest.data() + rest.size() && *end == '-' &&
                                   pid != platform::current_process_id() && platform::process_exists(pid);
        if (owner_running) continue;
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
    }
}

// A child registered for the signal cleanup until it is gone.
struct ProbeChildRegistration {
    ~ProbeChildRegistration() { platform::clear_interrupt_child(); }
};

// Execute permission wherever the file is readable, as an installed program has.
Status make_executable(const std::filesystem::path& path)
{
    using std::filesystem::perms;
    std::error_code ec;
    perms current = std::filesystem::status(path, ec).permissions();
    if (ec) return Error(platform::filesystem_error_text(ec));
    perms add = perms::owner_exec;
    if ((current & perms::group_read) != perms::none) add |= perms::group_exec;
    if ((current & perms::others_read) != perms::none) add |= perms::others_exec;
    std::filesystem::permissions(path, current | add | perms::owner_read, ec);
    if (ec) return Error(platform::filesystem_error_text(ec));
    return {};
}

// The file's first bytes, as many as the program check needs; none when it
// cannot be read.
std::string first_bytes(const std::filesystem::path& path)
{
    std::string head(kProgramHeadBytes, '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(file ? head.size() : static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return head;
}

Result<std::string> read_probe_reply(platform::ChildProcess& child, platform::Deadline deadline)
{
    using Kind = LineReader::Outcome::Kind;
    LineReader reader;
    LineReader::Outcome out = reader.read_line(
        [&](char* buffer, std::size_t capacity) { return child.read_output(buffer, capacity, deadline); });
    switch (out.kind) {
    case Kind::Line:
        if (!is_valid_utf8(out.line)) return Error("plugin probe read error: stream did not contain valid UTF-8");
        return std::move(out.line);
    case Kind::End: return Error("plugin closed stdout without responding");
    case Kind::TimedOut: return Error("plugin probe timed out (no manifest within 2.5s)");
    case Kind::TooLong:
    case Kind::Flooded:
        return Error("plugin probe read error: reply line longer than " + std::to_string(kMaxReplyLine) + " bytes");
    case Kind::Failed: break;
    }
    return Error("plugin probe read error: " + system_error_text(out.error));
}

} // namespace

ProbeResult probe_plugin(const std::filesystem::path& executable, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout)
{
    ProbeResult result;
    ProbeChildRegistration registration; // outlives the child, which is reaped first
    auto started = [&] {
        platform::HeldSignals held; // started and registered as one
        auto child = platform::ChildProcess::spawn(path_to_utf8(executable), args);
        if (child) platform::set_interrupt_child(child->pid());
        return child;
    }();
    if (!started) {
        result.failure = std::move(started).error().context("spawn " + display_path(executable));
        result.not_started = true;
        return result;
    }
    platform::ChildProcess& child = *started;

    const platform::Deadline deadline = std::chrono::steady_clock::now() + timeout;
    (void)child.write_input(kInstallProbeLine, deadline);
    child.close_stdin();

    auto line = read_probe_reply(child, deadline);
    if (!line) {
        child.terminate_and_reap();
        result.failure = std::move(line).error();
        return result;
    }
    std::string_view trimmed = trim_white_space(*line);
    if (!child.wait_for_exit(kProbeExitGrace)) child.terminate_and_reap();

    auto response = parse_poll_response(trimmed);
    if (!response)
        result.failure = std::move(response).error().context("parse probe response: " + log_excerpt(trimmed));
    else
        result.manifest = std::move(response->manifest);
    return result;
}

std::string remove_with_command_first(const std::string& name)
{
    return "run `velto-tui plugins remove " + name + "` first";
}

Result<InstalledPlugin> install_plugin(const PluginStorePaths& paths, const std::filesystem::path& source,
                                       const std::vector<std::string>& args, RemoveFirstAdvice remove_first)
{
    // Only a regular file (links followed): a device or a fifo would never
    // finish copying, and a folder is no program.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec) || ec) return Error("not a file: " + display_path(source));
    if (!source.has_filename()) return Error("source has no file name: " + display_path(source));

    const std::string file_name = display_path(source.filename());
    const std::filesystem::path destination = paths.plugins_dir / file_name;
    const std::string copy_context = "failed to copy " + display_path(source) + " \u2192 " + display_path(destination);
    // One message, reason included: the desktop shows only the outermost.
    auto refused = [&](const std::string& reason) {
        return Error(display_path(source) + " is not a program this system can run: " + reason);
    };

    ManagedPluginEntry entry;
    entry.name = name_from_file(file_name);
    entry.command = file_name;
    entry.args = args;
    // What the registry cannot hold (arguments that are not UTF-8) is refused
    // before anything is copied: the final save would fail the same way.
    if (auto text = render_plugins_toml({entry}); !text)
        return std::move(text).error().context("serialize plugins.toml");

    remove_abandoned_copies(paths.plugins_dir);
    auto temp_name = temporary_name(file_name);
    if (!temp_name) return std::move(temp_name).error().context(copy_context);
    TemporaryCopy copy(paths.plugins_dir / *temp_name);
    if (!std::filesystem::copy_file(source, copy.path(), ec) || ec)
        return Error(platform::filesystem_error_text(ec)).context(copy_context);
    if (Status s = make_executable(copy.path()); !s) return std::move(s).error().context(copy_context);

    // Judged on the copy, which is what will run.
    const std::string head = first_bytes(copy.path());
    if (auto reason = unrunnable_reason(file_name, head)) return refused(*reason);
    if (auto interpreter = script_interpreter(head);
        interpreter && std::filesystem::path(*interpreter).is_absolute() && !platform::path_exists(*interpreter))
        return refused("its interpreter " + log_excerpt(*interpreter) + " is not there");

    ProbeResult probe = probe_plugin(copy.path(), args);
    if (probe.not_started) return refused(probe.failure->root_cause());
    if (probe.manifest) {
        if (!probe.manifest->name.empty()) entry.name = probe.manifest->name;
        entry.description = probe.manifest->description;
        entry.version = probe.manifest->version;
        entry.author = probe.manifest->author;
    }

    // The name is what the user types to enable, disable or remove the
    // plugin: one that holds a character no one can type (an escape, a tab)
    // would be listed but never found again.
    if (strip_control_characters(entry.name) != entry.name)
        return Error("plugin name '" + log_excerpt(entry.name) +
                     "' contains control characters \u2014 it could not be typed to enable, disable or remove "
                     "the plugin");

    // From the read of the registry to its rewrite, no other change may
    // come between: it would be lost, or its executable replaced.
    auto lock = lock_plugin_registry(paths.plugins_file);
    if (!lock) return std::move(lock).error();
    auto entries = load_managed_plugins(paths.plugins_file);
    if (!entries) return std::move(entries).error();
    for (const ManagedPluginEntry& existing : *entries) {
        if (existing.name == entry.name)
            return Error("plugin '" + log_excerpt(entry.name) + "' is already installed \u2014 " +
                         remove_first(existing.name));
    }
    for (const ManagedPluginEntry& existing : *entries) {
        // Moving the copy into place would replace another plugin's program.
        if (existing.command == entry.command)
            return Error(display_path(destination) + " belongs to plugin '" + log_excerpt(existing.name) + "' \u2014 " +
                         remove_first(existing.name));
    }
    entries->push_back(entry);

    // The program in place and its entry saved, or neither: a signal waits.
    platform::HeldSignals held;
    std::filesystem::rename(copy.path(), destination, ec);
    if (ec) return Error(platform::filesystem_error_text(ec)).context(copy_context);
    copy.keep();
    if (Status saved = save_plugins_toml(paths.plugins_file, *entries); !saved) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        return std::move(saved).error();
    }
    const bool manifest_given = probe.manifest.has_value();
    const bool named_after_file = !manifest_given || probe.manifest->name.empty();
    return InstalledPlugin{plugin_list_entry(entry, paths.plugins_dir), std::move(probe.failure), manifest_given,
                           named_after_file};
}

} // namespace velto
