#include "ui/chart.hpp"

#include "term/block.hpp"
#include "ui/palette.hpp"

namespace velto::ui {

void draw_chart_panel(term::Buffer& buffer, term::Rect area, const tui::App&)
{
    term::Block{.borders = term::AllBorders, .border_style = {.fg = palette::BORDER}, .style = {.bg = palette::BG}}
        .render(area, buffer);
}

} // namespace velto::ui
