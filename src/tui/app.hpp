#pragma once
// The terminal program's App: the interface state of the model, and the
// services the program runs beside it (the configuration, the telemetry
// client, the release check, the interval shared with the sampler).

#include <atomic>
#include <cstdint>
#include <memory>

#include "config/config.hpp"
#include "model/state.hpp"
#include "telemetry/client.hpp"
#include "tui/update_checker.hpp"

namespace velto::tui {

// The model's names the program's modules use as their own.
using model::Candle;
using model::ChartMetric;
using model::HistoryRings;
using model::KillEntry;
using model::make_history_rings;
using model::Overlay;
using model::PendingKill;
using model::SortColumn;
using model::ViewFilter;

// The sampling interval in milliseconds, shared with the sampler thread,
// which reads it before every sleep. Only the main thread writes it.
using SharedInterval = std::shared_ptr<std::atomic<std::uint64_t>>;

struct App : model::State {
    // `history` comes from make_history_rings with the configuration's
    // history_len; the interval starts as `refresh_interval` holds it.
    App(Config configuration, HistoryRings history, TelemetryClient telemetry_client, SharedInterval refresh_interval);

    Config configuration;
    // Whether the help box at the terminal's size shows the telemetry row:
    // "T" changes the choice only where it is seen.
    bool help_shows_telemetry = true;
    UpdateChecker update_checker;
    SharedInterval refresh_interval;
    TelemetryClient telemetry_client;
};

// A new sampling interval: the choice the views show (and the settings keep)
// and the one the sampler reads.
void set_refresh_ms(App& app, std::uint64_t refresh_ms);

} // namespace velto::tui
