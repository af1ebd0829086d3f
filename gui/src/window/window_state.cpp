/*
 * Saves and restores each window's geometry and flags as one JSON object keyed by window label, in
 * a single file that all windows share. parse_window_states and window_states_json convert between
 * that text and an ordered list of label-state pairs. load_window_state picks one label out of the
 * list. save_window_state reads the whole file, replaces or appends one entry, and writes the file
 * back atomically. restored_state then adjusts a loaded state to the current screens before it is
 * used.
 */
#include "window/window_state.hpp"

#include <algorithm>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/record.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velto::gui {
namespace {

const RecordSchema<WindowState>& window_state_schema()
{
    // Built once on first use and reused afterwards; the array form is turned off, so each state
    // must be an object with named keys.
    static const auto schema = [] {
        RecordSchema<WindowState> s("struct WindowState", /*allow_array_form=*/false);
        s.field("x", &WindowState::x)
            .field("y", &WindowState::y)
            .field("width", &WindowState::width, true)
            .field("height", &WindowState::height, true)
            .field("maximized", &WindowState::maximized)
            .field("visible", &WindowState::visible)
            .field("decorated", &WindowState::decorated)
            .field("fullscreen", &WindowState::fullscreen);
        return s;
    }();
    return schema;
}

bool reachable_on(const WindowState& window, const ScreenArea& screen)
{
    // Intersects the window and screen rectangles; a negative span means they do not overlap.
    // Example: an 800-wide window at x=1900 on a screen covering 0..1920 overlaps by 20, which is
    // under 64, so it is unreachable there. A window narrower than 64 must lie wholly on the
    // screen along that axis.
    const std::int64_t left = std::max(window.x, screen.x);
    const std::int64_t right = std::min(window.x + window.width, screen.x + screen.width);
    const std::int64_t top = std::max(window.y, screen.y);
    const std::int64_t bottom = std::min(window.y + window.height, screen.y + screen.height);
    return right - left >= std::min(kReachableWidth, window.width) &&
           bottom - top >= std::min(kReachableHeight, window.height);
}

} // namespace

Result<WindowStates> parse_window_states(std::string_view json)
{
    auto document = parse_json(json);
    if (!document) return std::move(document).error();
    if (document->kind() != Value::Kind::Object) return invalid_type(*document, "a map of window states");
    WindowStates states;
    for (const auto& [label, value] : document->as_object()) {
        WindowState state;
        // The first bad entry fails the whole parse, with its label added as context.
        if (Status s = window_state_schema().read(value, state); !s) return std::move(s).error().context(label);
        states.emplace_back(label, state);
    }
    return states;
}

std::string window_states_json(const WindowStates& states)
{
    JsonWriter w;
    w.begin_object();
    for (const auto& [label, s] : states) {
        w.key(label)
            .begin_object()
            .field("x", s.x)
            .field("y", s.y)
            .field("width", s.width)
            .field("height", s.height)
            .field("maximized", s.maximized)
            .field("visible", s.visible)
            .field("decorated", s.decorated)
            .field("fullscreen", s.fullscreen)
            .end_object();
    }
    w.end_object();
    return w.take();
}

std::optional<std::filesystem::path> window_state_path(std::string_view identifier)
{
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return std::nullopt;
    return *roaming / std::string(identifier) / kWindowStateFile;
}

std::optional<WindowState> load_window_state(const std::filesystem::path& file, std::string_view label)
{
    auto text = platform::read_file(file);
    if (!text) return std::nullopt;
    auto states = parse_window_states(*text);
    if (!states) return std::nullopt;
    // With duplicate labels the first one wins.
    for (const auto& [name, state] : *states)
        if (name == label) return state;
    return std::nullopt;
}

Status save_window_state(const std::filesystem::path& file, std::string_view label, const WindowState& state)
{
    WindowStates states;
    if (auto text = platform::read_file(file)) {
        // A missing, unreadable or malformed file does not fail the save; it is replaced by a file
        // holding only this entry.
        if (auto old = parse_window_states(*text)) states = std::move(*old);
    }
    bool replaced = false;
    // Every entry with this label is overwritten, duplicates included.
    for (auto& [name, kept] : states) {
        if (name != label) continue;
        kept = state;
        replaced = true;
    }
    if (!replaced) states.emplace_back(std::string(label), state);

    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return Error(ec.message()).context("creating " + file.parent_path().string());
    return platform::write_file_atomically(file, window_states_json(states)).context("writing " + file.string());
}

WindowState restored_state(WindowState saved, std::int64_t min_width, std::int64_t min_height,
                           const std::vector<ScreenArea>& screens)
{
    // Forced visible, so a window saved hidden still opens on screen; a size below the minimum is
    // raised to it.
    saved.visible = true;
    saved.width = std::max(saved.width, min_width);
    saved.height = std::max(saved.height, min_height);
    if (screens.empty()) return saved;
    for (const ScreenArea& screen : screens)
        if (reachable_on(saved, screen)) return saved;
    // Its monitor is gone (or the file was edited): brought back in sight.
    const ScreenArea& primary = screens.front();
    // Example: a 2000x900 window on a 1920x1040 primary at (0,0) becomes 1920x900 at
    // x=(1920-1920)/2=0, y=(1040-900)/2=70.
    saved.width = std::min(saved.width, primary.width);
    saved.height = std::min(saved.height, primary.height);
    saved.x = primary.x + (primary.width - saved.width) / 2;
    saved.y = primary.y + (primary.height - saved.height) / 2;
    return saved;
}

} // namespace velto::gui
