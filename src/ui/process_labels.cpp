/*
 * Turns the model's sort, filter and AI-state enums into the short labels and colours the process
 * lists draw, lays out list column widths, shortens names to a column budget, and decides from a
 * snapshot whether the label and video-memory columns appear. Each function is a standalone helper
 * with no shared state.
 */
#include "ui/process_labels.hpp"

#include <algorithm>

#include "term/text_width.hpp"
#include "ui/palette.hpp"

namespace velto::ui {

const char* sort_label(model::SortColumn column)
{
    switch (column) {
    case model::SortColumn::Name: return "NAME";
    case model::SortColumn::Pid: return "PID";
    case model::SortColumn::Cpu: return "CPU%";
    case model::SortColumn::Memory: return "MEM";
    case model::SortColumn::Vram: return "VRAM";
    }
    return "";
}

const char* filter_label(model::ViewFilter filter)
{
    switch (filter) {
    case model::ViewFilter::All: return "ALL";
    case model::ViewFilter::Ai: return "AI";
    case model::ViewFilter::Dev: return "DEV";
    case model::ViewFilter::Watch: return "WATCH";
    }
    return "";
}

AiStateLook ai_state_look(AiState state)
{
    switch (state) {
    case AiState::Idle: return {"○ idle", palette::DIM};
    case AiState::Loading: return {"● load", palette::WARN};
    case AiState::Inferring: return {"● infer", palette::PURPLE};
    case AiState::None: break;
    }
    // None and any unlisted value get no text and no colour, so ai_cell falls back to an empty
    // style.
    return {"", std::nullopt};
}

std::vector<term::Constraint> name_first_widths(std::uint16_t width, std::uint16_t name_min,
                                                const std::vector<std::uint16_t>& fixed)
{
    // The fixed columns that fit whole beside a name of name_min columns,
    // each with the blank before it.
    std::size_t shown = 0;
    std::uint32_t taken = 0;
    while (shown < fixed.size() && taken + fixed[shown] + 1u + name_min <= width) taken += fixed[shown++] + 1u;
    std::vector<term::Constraint> widths;
    widths.reserve(shown + 1);
    // When not even name_min fits beside the first fixed column, no fixed column is shown and the
    // name takes the whole width; the guard keeps the subtraction from wrapping.
    widths.push_back(term::Constraint::length(static_cast<std::uint16_t>(width > taken ? width - taken : 0)));
    for (std::size_t i = 0; i < shown; ++i) widths.push_back(term::Constraint::length(fixed[i]));
    return widths;
}

std::string fit_name(std::string_view name, std::size_t columns)
{
    if (term::display_width(name) <= columns) return std::string(name);
    if (columns == 0) return {};
    // One column is held back for the "…", which is one display column wide; a 12-column name in 8
    // columns becomes its first 7 columns and the mark.
    std::string cut(term::cut_to_width(name, columns - 1));
    cut += "…";
    return cut;
}

term::Color status_message_color(std::string_view message)
{
    // The match is case-sensitive, so a message saying "FAILED" stays green.
    const bool failed = message.starts_with("Failed") || message.find("failed") != std::string_view::npos;
    return failed ? palette::CRIT : palette::STATUS_OK;
}

bool label_column_shown(const Snapshot& snapshot)
{
    // A label that is present but empty counts as no label.
    return std::any_of(snapshot.processes.begin(), snapshot.processes.end(),
                       [](const ProcessStats& p) { return p.plugin_label && !p.plugin_label->empty(); });
}

bool vram_column_shown(const Snapshot& snapshot)
{
    return snapshot.nvml_available || std::any_of(snapshot.processes.begin(), snapshot.processes.end(),
                                                  [](const ProcessStats& p) { return p.vram_bytes.has_value(); });
}

} // namespace velto::ui
