#pragma once
// The dashboard's foot: CPU, GPU, MEM and NET panels with bars, a per-core
// grid and sparklines of the recent history.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/snapshot.hpp"
#include "model/state.hpp"
#include "term/buffer.hpp"

namespace velto::ui {

// The histories the strip draws, oldest first.
struct StripHistories {
    std::span<const std::uint64_t> cpu{};    // whole percent
    std::span<const std::uint64_t> mem{};    // whole percent
    std::span<const std::uint64_t> gpu{};    // first GPU's utilization, whole percent
    std::span<const std::uint64_t> net_rx{}; // first interface, KiB/s
    bool sampled = true;                     // false before the first sample: no figure is known yet
};

void draw_bottom_strip(term::Buffer& buffer, term::Rect area, const model::State& state);
void draw_bottom_strip(term::Buffer& buffer, term::Rect area, const Snapshot& snapshot,
                       const StripHistories& histories);

// One metric row: a 4-character label, a bar filled to value / scale, and
// the value with one decimal and its unit. Blank when the row is too narrow.
void draw_strip_panel(term::Buffer& buffer, term::Rect row, std::string_view label, float value, std::string_view unit,
                      term::Color base, float scale);

// A title detail cut to `budget` bytes (a negative budget counts as 0).
std::string truncate_strip_label(std::string_view text, int budget);

} // namespace velto::ui
