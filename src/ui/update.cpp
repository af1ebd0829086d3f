#include "ui/update.hpp"

#include <algorithm>
#include <string>

#include "core/version.hpp"
#include "model/key_bindings.hpp"
#include "term/paragraph.hpp"
#include "ui/format.hpp"
#include "ui/palette.hpp"

namespace velto::ui {
namespace {

using term::Line;
using term::Span;
using term::Style;

constexpr Style kKey{.fg = palette::ACCENT, .bold = true};

// The first three lines of the notes joined with " / "; a "\r" before a
// line end is dropped and empty lines count.
std::string notes_line(std::string_view notes)
{
    std::string out;
    for (int taken = 0; taken < 3; ++taken) {
        const std::size_t end = notes.find('\n');
        std::string_view line = notes.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (taken > 0) out += " / ";
        out += line;
        if (end == std::string_view::npos) break;
        notes.remove_prefix(end + 1);
    }
    return out;
}

} // namespace

term::Rect overlay_rect(term::Rect frame, std::uint16_t max_w, std::uint16_t max_h)
{
    const std::uint16_t w = std::min<std::uint16_t>(frame.width > 4 ? frame.width - 4 : 0, max_w);
    const std::uint16_t h = std::min<std::uint16_t>(frame.height > 4 ? frame.height - 4 : 0, max_h);
    return {static_cast<std::uint16_t>(frame.x + (frame.width - w) / 2),
            static_cast<std::uint16_t>(frame.y + (frame.height - h) / 2), w, h};
}

Line help_row(std::string_view key, std::string_view description)
{
    return Line{Span("  " + pad_left(key, 7) + "  ", kKey), Span(description, Style{.fg = palette::TEXT})};
}

std::vector<Line> help_lines(bool telemetry_enabled)
{
    std::vector<Line> lines;
    lines.reserve(25);
    lines.emplace_back("");
    for (const model::HelpRow& row : model::help_rows()) lines.push_back(help_row(row.keys, row.text));
    lines.emplace_back("");
    lines.push_back(Line{Span("        T  ", kKey), Span("Telemetry: ", Style{.fg = palette::TEXT}),
                         telemetry_enabled ? Span("ON", Style{.fg = palette::GOOD, .bold = true})
                                           : Span("OFF", Style{.fg = palette::DIM, .bold = true})});
    lines.emplace_back("");
    lines.emplace_back("      press any key to close", Style{.fg = palette::DIM});
    return lines;
}

std::vector<Line> about_lines()
{
    return {Line(""),
            Line{Span("Velto ", kKey), Span(std::string("v") + kAppVersion, Style{.fg = palette::TEXT, .bold = true})},
            Line(""),
            Line("Terminal / GUI, AI-aware system monitor", Style{.fg = palette::MUTED}),
            Line(""),
            Line(""),
            Line(""),
            Line("press any key to close", Style{.fg = palette::DIM})};
}

std::vector<Line> draw_update_overlay(const UpdateInfo& info, bool newer)
{
    std::vector<Line> lines;
    lines.emplace_back("");
    if (newer)
        lines.emplace_back("Velto v" + info.latest + " is available", Style{.fg = palette::GOOD, .bold = true});
    else
        lines.emplace_back("You're on the latest release (v" + info.current + ")",
                           Style{.fg = palette::ACCENT, .bold = true});
    lines.emplace_back("");
    lines.push_back(
        Line{Span("current ", Style{.fg = palette::DIM}), Span("v" + info.current, Style{.fg = palette::TEXT}),
             Span("    latest ", Style{.fg = palette::DIM}), Span("v" + info.latest, Style{.fg = palette::TEXT})});
    lines.emplace_back("");
    lines.emplace_back(info.url, Style{.fg = palette::ACCENT});
    if (newer && !info.notes.empty()) {
        lines.emplace_back("");
        lines.emplace_back(notes_line(info.notes), Style{.fg = palette::MUTED});
    }
    return lines;
}

void draw_overlay(term::Buffer& buffer, term::Rect frame, const OverlayBox& box, std::vector<Line> lines)
{
    const term::Rect rect = overlay_rect(frame, box.max_w, box.max_h);
    buffer.reset_area(rect);
    term::Paragraph{.lines = std::move(lines),
                    .alignment = box.alignment,
                    .wrap = box.wrap,
                    .trim = true,
                    .block = term::Block{.borders = term::AllBorders,
                                         .border_style = {.fg = box.color},
                                         .style = {.bg = palette::BG},
                                         .title = Line(Span(box.title, Style{.fg = box.color, .bold = true}))}}
        .render(rect, buffer);
}

void draw_help_overlay(term::Buffer& buffer, term::Rect frame, bool telemetry_enabled)
{
    draw_overlay(buffer, frame, {46, 27, " Velto — help ", palette::ACCENT, term::Alignment::Left, false},
                 help_lines(telemetry_enabled));
}

void draw_about_overlay(term::Buffer& buffer, term::Rect frame)
{
    draw_overlay(buffer, frame, {46, 16, " about ", palette::ACCENT, term::Alignment::Center, false}, about_lines());
}

void draw_update_box(term::Buffer& buffer, term::Rect frame, const model::UpdateState& state)
{
    using Kind = model::UpdateState::Kind;
    const Style muted{.fg = palette::MUTED};
    std::string_view title = " update ";
    term::Color color = palette::ACCENT;
    std::vector<Line> lines;
    switch (state.kind) {
    case Kind::Idle: lines = {Line(""), Line("Press u to check for updates.", muted)}; break;
    case Kind::Checking:
        title = " update — checking ";
        lines = {Line(""), Line("Querying GitHub…", muted)};
        break;
    case Kind::Done:
        title = state.info.is_newer ? " update available " : " up to date ";
        color = state.info.is_newer ? palette::GOOD : palette::ACCENT;
        lines = draw_update_overlay(state.info, state.info.is_newer);
        break;
    case Kind::Failed:
        title = " update — error ";
        color = palette::CRIT;
        lines = {Line(""), Line("Update check failed:", Style{.fg = palette::TEXT}), Line(""),
                 Line(Span(std::string_view(state.error), muted))};
        break;
    }
    lines.emplace_back("");
    lines.emplace_back("press any key to close", Style{.fg = palette::DIM});
    draw_overlay(buffer, frame, {60, 18, title, color, term::Alignment::Center, true}, std::move(lines));
}

} // namespace velto::ui
