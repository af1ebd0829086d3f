#pragma once
// The modal boxes drawn over the frame: help, about and the update check.
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/update_state.hpp"
#include "telemetry/release.hpp"
#include "term/buffer.hpp"
#include "term/text.hpp"

namespace velto::ui {

// A box of at most max_w x max_h centred in `frame`, always two cells clear
// of every edge.
term::Rect overlay_rect(term::Rect frame, std::uint16_t max_w, std::uint16_t max_h);

// The key right-aligned in 7 characters between blanks, then the description.
term::Line help_row(std::string_view key, std::string_view description);

// The key table's help rows, in one column or two, then the telemetry choice
// "T" toggles.
std::vector<term::Line> help_lines(bool telemetry_enabled, bool two_columns = false);
// Whether the help box drawn in `frame` shows the telemetry row whole: "T"
// changes the choice only where it is seen.
bool help_shows_telemetry(term::Rect frame);
std::vector<term::Line> about_lines();
// The lines of a finished check.
std::vector<term::Line> draw_update_overlay(const UpdateInfo& info, bool newer);

// Clears the box and draws the bordered, titled paragraph in it.
struct OverlayBox {
    std::uint16_t max_w;
    std::uint16_t max_h;
    std::string_view title;
    term::Color color; // border and title
    term::Alignment alignment;
    bool wrap;
};
void draw_overlay(term::Buffer& buffer, term::Rect frame, const OverlayBox& box, std::vector<term::Line> lines);

void draw_help_overlay(term::Buffer& buffer, term::Rect frame, bool telemetry_enabled);
void draw_about_overlay(term::Buffer& buffer, term::Rect frame);
// The update box for a copy of the check's state.
void draw_update_box(term::Buffer& buffer, term::Rect frame, const model::UpdateState& state);

} // namespace velto::ui
