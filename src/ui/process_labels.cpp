#include "ui/process_labels.hpp"

#include <algorithm>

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
    return {"", std::nullopt};
}

std::vector<term::Constraint> name_first_widths(std::uint16_t width, std::uint16_t name_min,
                                                const std::vector<std::uint16_t>& fixed)
{
    std::uint32_t taken = static_cast<std::uint32_t>(fixed.size());
    for (std::uint16_t w : fixed) taken += w;
    const std::uint32_t rest = width > taken ? width - taken : 0;
    std::vector<term::Constraint> widths;
    widths.reserve(fixed.size() + 1);
    widths.push_back(term::Constraint::length(static_cast<std::uint16_t>(std::max<std::uint32_t>(name_min, rest))));
    for (std::uint16_t w : fixed) widths.push_back(term::Constraint::length(w));
    return widths;
}

bool vram_column_shown(const Snapshot& snapshot)
{
    return snapshot.nvml_available || std::any_of(snapshot.processes.begin(), snapshot.processes.end(),
                                                  [](const ProcessStats& p) { return p.vram_bytes.has_value(); });
}

} // namespace velto::ui
