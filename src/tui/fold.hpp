#pragma once
// Folding one snapshot into the App: the history rings and CPU candles grow,
// the process list is sorted, the selection kept within the rows, and the
// snapshot-driven telemetry events go out.

#include <cstdint>
#include <span>

#include "data/snapshot.hpp"
#include "tui/app.hpp"

namespace velto::tui {

// What the main loop keeps between folds.
struct FoldState {
    std::uint64_t snapshot_count = 0;
    bool first_folded = false;
};

// A heartbeat event goes out after every this many folds.
inline constexpr std::uint64_t kHeartbeatEvery = 300;

void apply_snapshot(App& app, Snapshot snapshot, FoldState& state);

} // namespace velto::tui
