#pragma once
// The window's saved position, size and states, kept in .window-state.json
// in a folder named after the application identifier under the roaming
// application-data folder. One entry per window label.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace velto::gui {

struct WindowState {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool maximized = false;
    bool visible = true; // kept, but a hidden window is never restored hidden
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::vector<std::pair<std::string, WindowState>>;

inline constexpr const char* kWindowStateFile = ".window-state.json";

Result<WindowStates> parse_window_states(std::string_view json);
std::string window_states_json(const WindowStates& states);

// The file's path; absent when the roaming folder cannot be resolved.
std::optional<std::filesystem::path> window_state_path(std::string_view identifier);

// The saved state of one window, when the file has a readable one.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, std::string_view label);

// Replaces this window's entry and keeps the others.
Status save_window_state(const std::filesystem::path& file, std::string_view label, const WindowState& state);

// A monitor's work area (without the panels and task bars), in the
// coordinates the window's position is kept in.
struct ScreenArea {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// How much of a window must lie on a screen for the user to reach it.
inline constexpr std::int64_t kReachableWidth = 64;
inline constexpr std::int64_t kReachableHeight = 32;

// The state a window saved as `saved` opens with: visible, whatever it was;
// at least the minimum size; where it was, when enough of it lies on one of
// `screens` to be reached, else the same size centred on the first of them
// (the primary monitor), cut to fit it. Nothing is known of the screens when
// the list is empty: the place is kept.
WindowState restored_state(WindowState saved, std::int64_t min_width, std::int64_t min_height,
                           const std::vector<ScreenArea>& screens);

} // namespace velto::gui
