/*
 * Runs one plugin's child process. build_plugin_processes makes records for the enabled configs,
 * and spawn_plugin starts a child, looking for bare commands in the plugins directory. poll_plugin
 * does one exchange: it drains stale output, writes the request line and reads one reply line, all
 * under a single deadline that an optional cancel flag can cut short. Errors count toward the
 * Unhealthy state. A dead or flooding child is marked Crashed, with restart_count and died_at set
 * for the manager's backoff. The tail of a request whose write timed out stays in child.unsent and
 * is sent before the next request.
 */
#include "plugin/process.hpp"

#include <algorithm>

#include "core/duration.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/unicode.hpp"
#include "platform/files.hpp"
#include "plugin/excerpt.hpp"

namespace velto {
namespace {

const log::Logger kPluginProcessLog("plugin", log::Owner::Program);

platform::Deadline deadline_after(std::uint64_t timeout_ms)
{
    return std::chrono::steady_clock::now() + duration_from_ms(timeout_ms);
}

// The end of one exchange: its deadline, and the host's request to give up
// sooner. Waits go in slices of kCancelLatency while a request can come.
struct ExchangeEnd {
    platform::Deadline deadline;
    const std::atomic<bool>* cancel;

    // A relaxed load is enough here, since only the flag's own value is read.
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    bool over() const { return cancelled() || std::chrono::steady_clock::now() >= deadline; }
    platform::Deadline next_wait() const
    {
        if (!cancel) return deadline;
        // With a cancel flag, each wait lasts at most kCancelLatency, so the flag is checked that
        // often; without one, a single wait runs to the deadline.
        return std::min(deadline, std::chrono::steady_clock::now() + kCancelLatency);
    }
};

platform::WriteResult write_until(PluginChild& child, std::string_view bytes, const ExchangeEnd& end)
{
    std::size_t written = 0;
    for (;;) {
        // Each try resumes where the last one stopped; a time-out that only ends a slice is
        // retried until over().
        platform::WriteResult r = child.process.write_input(bytes.substr(written), end.next_wait());
        written += r.written;
        // written is made cumulative, so the caller sees the total across all slices.
        r.written = written;
        if (r.kind != platform::WriteResult::Kind::TimedOut || end.over()) return r;
    }
}

Status write_request(PluginChild& child, std::string_view request_line, std::uint64_t timeout_ms,
                     const ExchangeEnd& end)
{
    using Kind = platform::WriteResult::Kind;
    auto failed = [&](const platform::WriteResult& r) -> Status {
        if (r.kind == Kind::TimedOut) return Error("Plugin write timed out after " + format_timeout(timeout_ms));
        if (r.kind == Kind::Closed) return Error("Plugin stdin closed");
        return Error(system_error_text(r.error));
    };

    if (!child.process.has_stdin()) return Error("Plugin stdin closed");
    // A tail left by an earlier timed-out request must finish first, or the plugin would read it
    // joined to this request.
    if (!child.unsent.empty()) {
        platform::WriteResult r = write_until(child, child.unsent, end);
        // Only what got through is erased, so a later try resumes partway into the tail.
        child.unsent.erase(0, r.written);
        if (r.kind != Kind::Done) {
            // The pipe is broken for good when the write failed outright.
            if (r.kind == Kind::Failed) child.unsent.clear();
            return failed(r);
        }
    }
    platform::WriteResult r = write_until(child, request_line, end);
    if (r.kind == Kind::Done) return {};
    // Only a time-out keeps the unwritten rest; on Closed or Failed it is dropped.
    if (r.kind == Kind::TimedOut) child.unsent.assign(request_line.substr(r.written));
    return failed(r);
}

Result<std::string> read_reply(PluginChild& child, std::uint64_t timeout_ms, const ExchangeEnd& end)
{
    using Kind = LineReader::Outcome::Kind;
    LineReader::Outcome out = child.reader.read_line([&](char* buffer, std::size_t capacity) {
        for (;;) {
            platform::ReadResult r = child.process.read_output(buffer, capacity, end.next_wait());
            // A slice that times out is retried, so the reader sees TimedOut only once the
            // deadline has passed or cancel is set.
            if (r.kind != platform::ReadResult::Kind::TimedOut || end.over()) return r;
        }
    });
    switch (out.kind) {
    case Kind::Line:
        // The whole line is checked, including its trailing line feed.
        if (!is_valid_utf8(out.line)) return Error("Plugin read error: stream did not contain valid UTF-8");
        return std::move(out.line);
    case Kind::End: return Error("Plugin closed stdout (EOF)");
    case Kind::TimedOut: return Error("Plugin read timed out after " + format_timeout(timeout_ms));
    case Kind::TooLong: return Error("Plugin reply line longer than " + std::to_string(kMaxReplyLine) + " bytes");
    case Kind::Flooded:
        child.flooded = true;
        return Error("Plugin reply line longer than " + std::to_string(kMaxReplyLine) + " bytes with no end");
    case Kind::Failed: break;
    }
    // A read failure that comes after the deadline is reported as a time-out.
    if (std::chrono::steady_clock::now() >= end.deadline)
        return Error("Plugin read timed out after " + format_timeout(timeout_ms));
    return Error("Plugin read error: " + system_error_text(out.error));
}

Result<PollResponse> exchange(PluginChild& child, std::string_view request_line, std::uint64_t timeout_ms,
                              const std::atomic<bool>* cancel)
{
    // One deadline for the write and the read: a plugin that stops reading
    // must not stall the cycle any longer than one that stops answering.
    const ExchangeEnd end{deadline_after(timeout_ms), cancel};
    // A reply belongs to the poll it answers: whatever the plugin wrote
    // before this request (a late answer to an earlier poll, or a line too
    // many) must not be taken for the answer to this one.
    const bool drained = child.reader.discard_available([&](char* buffer, std::size_t capacity) {
        // Only what is there already, and no longer than the poll may take.
        const platform::Deadline now = std::chrono::steady_clock::now();
        // A deadline of now asks only for bytes already waiting; once the poll's deadline has
        // passed, nothing is read and the drain ends as timed out.
        if (now < end.deadline) return child.process.read_output(buffer, capacity, now);
        platform::ReadResult out_of_time;
        out_of_time.kind = platform::ReadResult::Kind::TimedOut;
        return out_of_time;
    });
    if (!drained) {
        // flooded makes poll_plugin restart the child.
        child.flooded = true;
        return Error("Plugin wrote more than " + std::to_string(child.reader.flood_allowance()) + " bytes unasked");
    }
    if (Status s = write_request(child, request_line, timeout_ms, end); !s) return std::move(s).error();
    auto line = read_reply(child, timeout_ms, end);
    if (!line) return std::move(line).error();
    // Surrounding white space, including the line feed, is trimmed before parsing, and the excerpt
    // shown on error is of the trimmed text.
    std::string_view trimmed = trim_white_space(*line);
    auto response = parse_poll_response(trimmed);
    if (!response)
        return std::move(response).error().context("Failed to parse plugin response: " + log_excerpt(trimmed));
    return response;
}

void mark_dead(PluginProcess& plugin, PluginClock& clock)
{
    // Drops the child; the state, count and death time are what respawn_due reads.
    plugin.child.reset();
    plugin.state = PluginState::Crashed;
    ++plugin.restart_count;
    plugin.died_at = clock.now();
}

} // namespace

std::vector<PluginProcess> build_plugin_processes(const std::vector<PluginConfig>& configs)
{
    std::vector<PluginProcess> plugins;
    for (const PluginConfig& config : configs) {
        // Disabled configs get no record, so the indices count enabled plugins only.
        if (!config.enabled) continue;
        PluginProcess plugin;
        plugin.config = config;
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

std::string resolve_plugin_program(const std::string& command, const std::optional<std::filesystem::path>& plugins_dir)
{
    std::filesystem::path as_given(command);
    // An absolute path that exists is used as given. Otherwise the command is tried under
    // plugins_dir: "foo" with dir D becomes D/foo when that exists. Failing both, the command goes
    // to spawn unchanged.
    if (as_given.is_absolute() && platform::path_exists(as_given)) return command;
    if (plugins_dir) {
        std::filesystem::path candidate = *plugins_dir / as_given;
        if (platform::path_exists(candidate)) return lossy_utf8(path_to_utf8(candidate));
    }
    return command;
}

void spawn_plugin(PluginProcess& plugin, const std::optional<std::filesystem::path>& plugins_dir, PluginClock& clock)
{
    const PluginConfig& config = plugin.config;
    auto process = platform::ChildProcess::spawn(resolve_plugin_program(config.command, plugins_dir), config.args);
    // A failed spawn goes through mark_dead like a crash, so it is tried again after the backoff.
    if (!process) {
        const Error error = std::move(process).error().context(config.command);
        kPluginProcessLog.error("Failed to spawn plugin '{}': {}", config.name, error.full());
        mark_dead(plugin, clock);
        return;
    }
    plugin.child = std::make_unique<PluginChild>(std::move(process).value());
    plugin.state = PluginState::Starting;
    // The error count starts over for the new child; restart_count is kept, so the backoff keeps
    // growing.
    plugin.consecutive_errors = 0;
    kPluginProcessLog.info("Plugin '{}' spawned (command: {})", config.name, config.command);
}

Status poll_plugin(PluginProcess& plugin, std::string_view request_line, PluginClock& clock,
                   const std::atomic<bool>* cancel)
{
    // A plugin with no child, such as a dead one waiting for its respawn, counts as a success.
    if (!plugin.child) return {};
    if (!plugin.child->process.is_running()) {
        kPluginProcessLog.warn("Plugin '{}' process died", plugin.config.name);
        mark_dead(plugin, clock);
        return Error("Plugin process died");
    }

    auto response = exchange(*plugin.child, request_line, plugin.config.timeout_ms, cancel);
    // Given up for the host's shutdown: the plugin did nothing wrong.
    if (!response && cancel && cancel->load(std::memory_order_relaxed)) return Error("Plugin poll cancelled");
    if (!response) {
        ++plugin.consecutive_errors;
        kPluginProcessLog.debug("Plugin '{}' poll error ({}/{}): {}", plugin.config.name, plugin.consecutive_errors,
                                kUnhealthyAfter, response.error().message());
        // Once the errors since the last good reply reach kUnhealthyAfter, the plugin is marked
        // Unhealthy. The child keeps running unless it flooded.
        if (plugin.consecutive_errors >= kUnhealthyAfter) plugin.state = PluginState::Unhealthy;
        if (plugin.child->flooded) {
            kPluginProcessLog.warn("Plugin '{}' flooded its output; restarting it", plugin.config.name);
            mark_dead(plugin, clock);
        }
        return std::move(response).error();
    }

    // The first manifest seen is kept; later ones are ignored.
    if (!plugin.manifest && response->manifest) {
        kPluginProcessLog.info("Plugin '{}' identified: {} v{}", plugin.config.name,
                               log_excerpt(response->manifest->name, 64), log_excerpt(response->manifest->version, 64));
        plugin.manifest = response->manifest;
    }
    plugin.last_response = std::move(response).value();
    // A good reply resets the error count and sets the state to Running.
    plugin.consecutive_errors = 0;
    plugin.state = PluginState::Running;
    return {};
}

std::string format_timeout(std::uint64_t timeout_ms)
{
    // 250 gives "250ms", 1500 gives "1.5s", 2050 gives "2.05s" (50 is padded to "050", then
    // trailing zeros are stripped), and 3000 gives "3s".
    if (timeout_ms == 0) return "0ns";
    if (timeout_ms < 1000) return std::to_string(timeout_ms) + "ms";
    std::string text = std::to_string(timeout_ms / 1000);
    if (std::uint64_t fraction = timeout_ms % 1000; fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 3 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += '.' + digits;
    }
    return text + "s";
}

} // namespace velto
