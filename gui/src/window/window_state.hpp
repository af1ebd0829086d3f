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

} // namespace velto::gui
