/*
 * Builds and draws the modal boxes laid over the dashboard: the key help, the about box and the
 * update check. Each box is a list of styled lines that draw_overlay renders, bordered and titled,
 * inside a rect that overlay_rect centres in the frame. The help box picks one or two columns of
 * key rows from the frame's size. help_shows_telemetry recomputes that same layout, so the caller
 * can tell whether the telemetry row is visible. The update box takes its title, colour and lines
 * from the check's state and always ends with the close hint.
 */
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

// Style of every key name in the help rows and the telemetry row, and of the app name in the about
// box.
constexpr Style kKey{.fg = palette::ACCENT, .bold = true};

// The notes' lines, each a line of the box: its word wrap and its height
// decide how much shows, not a count of lines. A line ends at "\n", "\r\n"
// or a lone "\r"; empty lines count.
std::vector<std::string_view> notes_lines(std::string_view notes)
{
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = notes.find_first_of("\r\n");
        lines.push_back(notes.substr(0, end));
        if (end == std::string_view::npos) return lines;
        // A "\r" followed by "\n" is one break of two characters, and a lone "\r" or "\n" is a
        // break of one. Example: "a\r\nb\rc\n" gives "a", "b", "c" and a final "", because the
        // text after the last break is pushed, even when empty, before the npos return.
        const std::size_t next = notes.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        notes.remove_prefix(next);
    }
}

} // namespace

term::Rect overlay_rect(term::Rect frame, std::uint16_t max_w, std::uint16_t max_h)
{
    // Taking four cells off the frame leaves two on each side, and a frame of 4 or fewer cells
    // gives a size of zero instead of wrapping the unsigned subtraction. Example: an 80 x 24 frame
    // with a 46 x 16 maximum gives 46 x 16 at x 17, y 4.
    const std::uint16_t w = std::min<std::uint16_t>(frame.width > 4 ? frame.width - 4 : 0, max_w);
    const std::uint16_t h = std::min<std::uint16_t>(frame.height > 4 ? frame.height - 4 : 0, max_h);
    return {static_cast<std::uint16_t>(frame.x + (frame.width - w) / 2),
            static_cast<std::uint16_t>(frame.y + (frame.height - h) / 2), w, h};
}

Line help_row(std::string_view key, std::string_view description)
{
    // The key padded to 7 between two-space gaps makes an 11-cell key column, so keys of up to 7
    // characters keep their descriptions aligned.
    return Line{Span("  " + pad_left(key, 7) + "  ", kKey), Span(description, Style{.fg = palette::TEXT})};
}

namespace {

// The key rows, or the two halves of them side by side.
std::vector<Line> help_key_lines(bool two_columns)
{
    std::vector<Line> rows;
    for (const model::HelpRow& row : model::help_rows()) rows.push_back(help_row(row.keys, row.text));
    if (!two_columns) return rows;
    std::size_t left_width = 0;
    // The left column takes the first half, rounded up, and each of its rows is padded to the
    // widest of them before the matching second-half row is appended. Example: 9 rows give half 5,
    // so rows 5 to 8 sit beside rows 0 to 3 and row 4 stands alone.
    const std::size_t half = (rows.size() + 1) / 2;
    for (std::size_t i = 0; i < half; ++i) left_width = std::max(left_width, rows[i].width());
    std::vector<Line> lines;
    for (std::size_t i = 0; i < half; ++i) {
        Line line = rows[i];
        if (i + half < rows.size()) {
            line.spans.emplace_back(std::string(left_width - rows[i].width(), ' '));
            for (const Span& span : rows[i + half].spans) line.spans.push_back(span);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Lines besides the key rows: a blank above them, a blank, the telemetry
// row, a blank and the closing hint below.
constexpr std::uint16_t kHelpLinesBesideKeys = 5;
constexpr std::uint16_t kHelpWidth = 46;
constexpr std::uint16_t kHelpTwoColumnWidth = 76;

struct HelpLayout {
    term::Rect rect;
    bool two_columns = false;
};

// One column where it fits, else two where the screen is wide enough: at the
// smallest supported size (80 x 24) every key shows.
HelpLayout help_layout(term::Rect frame)
{
    const auto rows = static_cast<std::uint16_t>(model::help_rows().size());
    // The key rows, the five other lines, and the top and bottom borders.
    const auto one_column_height = static_cast<std::uint16_t>(rows + kHelpLinesBesideKeys + 2);
    const term::Rect one_column = overlay_rect(frame, kHelpWidth, one_column_height);
    // overlay_rect gives less height than asked only when the frame is too short, so a full height
    // means every line fits in one column.
    if (one_column.height >= one_column_height) return {one_column, false};
    const auto two_column_height = static_cast<std::uint16_t>((rows + 1) / 2 + kHelpLinesBesideKeys + 2);
    const term::Rect two_columns = overlay_rect(frame, kHelpTwoColumnWidth, two_column_height);
    // Two columns are chosen only when the whole 76-cell width fits. Otherwise the one-column box
    // is kept and its lowest lines are cut off.
    if (two_columns.width == kHelpTwoColumnWidth) return {two_columns, true};
    return {one_column, false};
}

} // namespace

bool help_shows_telemetry(term::Rect frame)
{
    const HelpLayout layout = help_layout(frame);
    // The line count depends only on the layout, not on ON or OFF, so false is passed. The
    // telemetry row is third from the end, above a blank and the close hint.
    const std::size_t telemetry_line = help_lines(false, layout.two_columns).size() - 3; // from 0
    // Inside the borders, and wide enough for its ON or OFF.
    return layout.rect.height >= 2 && telemetry_line < layout.rect.height - 2u && layout.rect.width >= 2 + 25;
}

std::vector<Line> help_lines(bool telemetry_enabled, bool two_columns)
{
    std::vector<Line> lines;
    // The lines come in the order kHelpLinesBesideKeys counts. help_shows_telemetry relies on the
    // telemetry row staying third from the end.
    lines.emplace_back("");
    for (Line& line : help_key_lines(two_columns)) lines.push_back(std::move(line));
    lines.emplace_back("");
    // The 8-space lead, "T", the gap, the label and "OFF" make 25 cells, the width
    // help_shows_telemetry requires inside the borders.
    lines.push_back(Line{Span("        T  ", kKey), Span("Telemetry: ", Style{.fg = palette::TEXT}),
                         telemetry_enabled ? Span("ON", Style{.fg = palette::GOOD, .bold = true})
                                           : Span("OFF", Style{.fg = palette::DIM, .bold = true})});
    lines.emplace_back("");
    lines.emplace_back("      press any key to close", Style{.fg = palette::DIM});
    return lines;
}

std::vector<Line> about_lines()
{
    // The blank lines belong to the content and space out the 16-row box, which draw_about_overlay
    // centres line by line.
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
    // Whether the check found a newer release decides the headline. The current and latest row and
    // the URL show either way.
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
    // Release notes are added only for a newer release, and only when there are any.
    if (newer && !info.notes.empty()) {
        lines.emplace_back("");
        for (const std::string_view line : notes_lines(info.notes))
            lines.emplace_back(std::string(line), Style{.fg = palette::MUTED});
    }
    return lines;
}

void draw_overlay(term::Buffer& buffer, term::Rect frame, const OverlayBox& box, std::vector<Line> lines)
{
    const term::Rect rect = overlay_rect(frame, box.max_w, box.max_h);
    // Clearing the rect first drops whatever the dashboard drew beneath the box before the
    // bordered paragraph is rendered over it.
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
    const HelpLayout layout = help_layout(frame);
    // The layout's own size is passed as the maximum, so overlay_rect gives back the same rect.
    // Wrap stays off so each help line takes exactly one row, which help_shows_telemetry's
    // counting of lines depends on.
    draw_overlay(
        buffer, frame,
        {layout.rect.width, layout.rect.height, " Velto — help ", palette::ACCENT, term::Alignment::Left, false},
        help_lines(telemetry_enabled, layout.two_columns));
}

void draw_about_overlay(term::Buffer& buffer, term::Rect frame)
{
    // A fixed 46 x 16 box. overlay_rect's margin makes it smaller on frames under 50 x 20.
    draw_overlay(buffer, frame, {46, 16, " about ", palette::ACCENT, term::Alignment::Center, false}, about_lines());
}

void draw_update_box(term::Buffer& buffer, term::Rect frame, const model::UpdateState& state)
{
    using Kind = model::UpdateState::Kind;
    const Style muted{.fg = palette::MUTED};
    // These are the defaults for Idle. Each other state sets its own title, and Done and Failed
    // also set the colour.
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
        // The finished check's is_newer flag picks the title and colour and decides whether the
        // release notes are listed.
        lines = draw_update_overlay(state.info, state.info.is_newer);
        break;
    case Kind::Failed:
        title = " update — error ";
        color = palette::CRIT;
        lines = {Line(""), Line("Update check failed:", Style{.fg = palette::TEXT}), Line(""),
                 Line(Span(std::string_view(state.error), muted))};
        break;
    }
    // These lines are appended after the switch, so every state, including a finished check with
    // long notes, ends with the close hint.
    lines.emplace_back("");
    lines.emplace_back("press any key to close", Style{.fg = palette::DIM});
    // Unlike help and about, wrap is on here, so notes and error text of any length break over
    // rows inside the 60 x 18 box.
    draw_overlay(buffer, frame, {60, 18, title, color, term::Alignment::Center, true}, std::move(lines));
}

} // namespace velto::ui
