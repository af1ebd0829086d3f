#pragma once
// The state every command reaches: the latest snapshot and the user's
// settings, each behind its own lock, the configuration loaded at start and
// the telemetry client.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "data/snapshot.hpp"
#include "telemetry/client.hpp"

namespace velto::gui {

// A value behind a mutex, held only for a copy or an in-place change.
template <class T>
class Guarded {
public:
    explicit Guarded(T value) : value_(std::move(value)) {}

    T copy() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value)
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Runs `f` on the value with the lock held.
    template <class F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

using SnapshotCell = std::shared_ptr<Guarded<Snapshot>>;
using SettingsCell = std::shared_ptr<Guarded<UserSettings>>;

struct AppState {
    SnapshotCell latest_snapshot;
    Config config; // as loaded at start; read by no command
    SettingsCell settings;
    TelemetryClient telemetry;
    // What the user is to be told once the page is up: a velto.toml or a
    // settings.toml that could not be read.
    std::vector<std::string> start_notices = {};
    // The keys of `settings` changed since the last save that wrote them,
    // the only ones a save writes over what the file holds, so a later save
    // never reverts what the other program saved meanwhile. Changed on the
    // main thread, taken and given back by the thread that writes the file.
    std::shared_ptr<Guarded<SettingsKeys>> settings_unsaved = std::make_shared<Guarded<SettingsKeys>>(SettingsKeys{});
};

// What the latest snapshot holds before the first sample: zeros, empty
// lists, no readings, and the host name.
Snapshot initial_snapshot();

// The sampler's interval for the whole run: the configuration's refresh_ms,
// but never below a second.
std::uint64_t sampling_interval_ms(const Config& config);

} // namespace velto::gui
