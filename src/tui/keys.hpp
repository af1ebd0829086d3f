#pragma once
// The single entry point for the user's keys. Overlays, a pending kill and
// search mode take keys first, in that order; then the key table of the
// model (model/key_bindings.hpp) for the process view or the dashboard.
// Modifiers are not looked at: Ctrl+C acts as "c".

#include <optional>

#include "model/key_bindings.hpp"
#include "term/key.hpp"
#include "tui/app.hpp"

namespace velto::tui {

// The interval "+" and "-" move in, and its upper bound.
inline constexpr std::uint64_t kRefreshStepMs = 100;
inline constexpr std::uint64_t kRefreshMaxMs = 5000;

// The interval sampling starts with: the configured one, except that 0,
// which would sample without a pause, becomes the smallest interval "-"
// reaches. Other small values stay as configured.
constexpr std::uint64_t starting_refresh_ms(std::uint64_t configured)
{
    return configured == 0 ? kRefreshStepMs : configured;
}

void handle_key(App& app, const term::Key& key);

// The key as the table names it; nothing for a key the table cannot name.
std::optional<model::BoundKey> bound_key(const term::Key& key);
// The binding a key reaches in the process view or the dashboard; nullptr
// when it does nothing there.
const model::Binding* find_binding(const term::Key& key, bool process_view);

} // namespace velto::tui
