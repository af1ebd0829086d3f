/*
 * Draws the dashboard's bottom strip: four boxed panels, CPU, GPU, MEM and NET, side by side
 * across the width. The State overload takes views of the history rings and calls the Snapshot
 * overload. That overload draws each box with a title detail cut to the box's width, then the
 * box's contents. Before the first sample, each box shows a waiting line instead. The contents are
 * built from draw_strip_panel rows (label, bar, value), a per-core grid and sparklines that fill
 * the leftover rows. Each row is checked against the room it has and is left blank when it does
 * not fit.
 */
#include "ui/bottom_strip.hpp"

#include <algorithm>

#include "term/block.hpp"
#include "term/layout.hpp"
#include "term/paragraph.hpp"
#include "term/sparkline.hpp"
#include "term/text_width.hpp"
#include "ui/format.hpp"
#include "ui/palette.hpp"

namespace velto::ui {
namespace {

using term::Color;
using term::Rect;
using term::Span;
using term::Style;

// Bar cells are blanks whose background shows the fill.
void draw_bar(term::Buffer& buffer, Rect bar, double fraction, Color color)
{
    // The bar is clipped to the buffer first, so every cell the loop dereferences lies inside it.
    bar = bar.intersection(buffer.area());
    if (bar.empty()) return;
    // The first `filled` cells take the metric colour and the rest take the track colour.
    const std::uint32_t filled = bar_fill(bar.width, fraction);
    for (std::uint32_t i = 0; i < bar.width; ++i)
        buffer.cell_mut(bar.x + i, bar.y)->set_symbol(" ").set_bg(i < filled ? color : palette::TRACK);
}

Color scale_color(double percent, Color base)
{
    // The comparisons are strict: exactly 90 gives WARN and exactly 80 keeps the base colour.
    if (percent > 90.0) return palette::CRIT;
    if (percent > 80.0) return palette::WARN;
    return base;
}

Rect row_at(const Rect& inner, std::uint32_t offset, std::uint32_t rows = 1)
{
    // `offset` and `rows` are counted from the top of `inner`; the result is narrowed to 16-bit
    // coordinates.
    return {inner.x, static_cast<std::uint16_t>(inner.y + offset), inner.width, static_cast<std::uint16_t>(rows)};
}

void draw_text(term::Buffer& buffer, const Rect& area, const term::Line& line)
{
    if (!area.empty()) buffer.set_line(area.x, area.y, line, area.width);
}

void draw_sparkline(term::Buffer& buffer, Rect area, std::span<const std::uint64_t> data, std::uint64_t top,
                    Color color)
{
    term::Sparkline{.data = data, .max = top, .style = {.fg = color}}.render(area, buffer);
}

std::uint64_t top_at_least_one(std::span<const std::uint64_t> data)
{
    const auto largest = std::max_element(data.begin(), data.end());
    // An empty history or an all-zero history both give 1, so the sparkline's scale is never 0.
    return largest == data.end() ? 1 : std::max<std::uint64_t>(*largest, 1);
}

// Draws the panel's box and returns its inside.
Rect panel(term::Buffer& buffer, Rect area, const char* word, Color color, std::string detail)
{
    const term::Block block{.borders = term::AllBorders,
                            .border_style = {.fg = palette::BORDER},
                            .style = {.bg = palette::BG},
                            .title = term::Line{Span(word, Style{.fg = color, .bold = true}),
                                                Span(std::move(detail), Style{.fg = palette::DIM})}};
    block.render(area, buffer);
    // The inside is taken from the area clipped to the buffer, so a box partly off-screen yields
    // only its visible interior.
    return block.inner(area.intersection(buffer.area()));
}

void waiting(term::Buffer& buffer, const Rect& inner)
{
    if (inner.height == 0) return;
    draw_text(buffer, row_at(inner, 0), term::Line("Waiting for data...", Style{.fg = palette::DIM}));
}

void draw_core_cell(term::Buffer& buffer, Rect cell, std::size_t index, float load)
{
    // Core cells use their own cut-offs: above 90 is critical and above 75 is a warning.
    const Color color = load > 90.0f ? palette::CRIT : load > 75.0f ? palette::WARN : palette::ACCENT;
    const std::string label = "C" + std::to_string(index);
    const std::string value = format_fixed(load, 1) + "%";
    // One blank stays at the cell's right end, between its value and the
    // next cell's label.
    const std::int64_t room = std::int64_t{cell.width} - static_cast<std::int64_t>(label.size() + value.size() + 2);
    const std::uint32_t bar = room > 0 ? static_cast<std::uint32_t>(room) : 0;
    // With fewer than two bar cells, the cell shows only the label and the load with no decimals.
    if (bar < 2) {
        draw_text(buffer, cell, term::Line(label + " " + format_fixed(load, 0) + "%", Style{.fg = color}));
        return;
    }
    // The label is a few characters, narrower than the cell (room > 0).
    const auto label_width = static_cast<std::uint32_t>(label.size());
    buffer.set_string(cell.x, cell.y, label, Style{.fg = palette::DIM});
    draw_bar(buffer, {static_cast<std::uint16_t>(cell.x + label_width), cell.y, static_cast<std::uint16_t>(bar), 1},
             load / 100.0, color);
    buffer.set_string(cell.x + label_width + bar, cell.y, " " + value, Style{.fg = palette::MUTED});
}

void draw_cpu(term::Buffer& buffer, const Rect& inner, const CpuStats& cpu, std::span<const std::uint64_t> history)
{
    if (inner.height < 2) return;
    // One grid column per 8 columns of width, at most 4: width 30 gives 3. Below 8 columns the
    // result is 0 and the panel only waits.
    const std::size_t columns = std::min<std::size_t>(inner.width / 8, 4);
    const std::vector<float>& cores = cpu.per_core_load;
    if (columns == 0 || cores.empty() || !cpu.sampled) {
        waiting(buffer, inner);
        return;
    }
    const std::uint32_t extra = (cpu.temperature ? 1u : 0u) + (cpu.power ? 1u : 0u);
    // The grid leaves one row each for temperature and power when present, plus two more. Example:
    // height 6 with both present leaves 2 rows; 16 cores in 4 columns would need 4 rows, so only
    // the first 8 cores are drawn.
    const std::uint32_t room = inner.height > extra + 2 ? inner.height - (extra + 2) : 0;
    const auto grid_rows =
        static_cast<std::uint32_t>(std::min<std::size_t>(room, (cores.size() + columns - 1) / columns));
    const std::uint32_t cell_width = inner.width / static_cast<std::uint32_t>(columns);
    for (std::size_t i = 0; i < cores.size() && i / columns < grid_rows; ++i) {
        const auto column = static_cast<std::uint32_t>(i % columns);
        const std::uint32_t x = inner.x + column * cell_width;
        // The last column runs to the panel's right edge, taking the remainder of the integer
        // division.
        const std::uint32_t width = column + 1 == columns ? inner.right() - x : cell_width;
        draw_core_cell(buffer,
                       {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(inner.y + i / columns),
                        static_cast<std::uint16_t>(width), 1},
                       i, cores[i]);
    }
    std::uint32_t y = grid_rows;
    if (cpu.temperature)
        draw_strip_panel(buffer, row_at(inner, y++), "Temp", *cpu.temperature, "°C", palette::WARN, 105.0f);
    if (cpu.power) draw_strip_panel(buffer, row_at(inner, y++), "Powr", *cpu.power, "W", palette::ORANGE, 200.0f);
    // The CPU sparkline is one row tall on a fixed 100 scale, because the history is in whole
    // percent.
    if (extra + grid_rows < inner.height) draw_sparkline(buffer, row_at(inner, y), history, 100, palette::ACCENT);
}

void draw_vram_row(term::Buffer& buffer, const Rect& row, const GpuStats& gpu)
{
    // A zero total gives 0 %, which avoids a division by zero.
    const double percent = gpu.vram_total_mb > 0.0f ? double(gpu.vram_used_mb) / gpu.vram_total_mb * 100.0 : 0.0;
    const std::string text = format_fixed(gpu.vram_used_mb / 1024.0, 1) + " GB";
    const std::size_t length = term::display_width(text);
    // The layout is "VRAM", a blank, the bar, a blank and the text, so the bar needs at least two
    // cells. Worked example: "7.5 GB" (6) in a 30-column row gives a bar of 30 − 12 = 18.
    if (row.width < length + 8) return;
    buffer.set_string(row.x, row.y, "VRAM", Style{.fg = palette::DIM});
    const std::uint32_t bar = row.width - static_cast<std::uint32_t>(length + 6);
    draw_bar(buffer, {static_cast<std::uint16_t>(row.x + 5), row.y, static_cast<std::uint16_t>(bar), 1},
             percent / 100.0, scale_color(percent, palette::VIOLET));
    buffer.set_string(row.x + 5 + bar, row.y, " " + text, Style{.fg = palette::MUTED});
}

void draw_gpu(term::Buffer& buffer, const Rect& inner, const Snapshot& snapshot, std::span<const std::uint64_t> history)
{
    if (snapshot.gpus.empty()) {
        // With no GPU listed, the panel shows the platform notice's body, wrapped over its whole
        // inside.
        term::Paragraph{.lines = {term::Line(init_platform_notice().body, Style{.fg = palette::DIM})}, .wrap = true}
            .render(inner, buffer);
        return;
    }
    // Utilization, VRAM, temperature and power take one row each; with fewer than four rows
    // nothing is drawn.
    if (inner.height < 4) return;
    const GpuStats& gpu = snapshot.gpus.front();
    draw_strip_panel(buffer, row_at(inner, 0), "Util", gpu.utilization, "%", palette::VIOLET, 100.0f);
    draw_vram_row(buffer, row_at(inner, 1), gpu);
    draw_strip_panel(buffer, row_at(inner, 2), "Temp", gpu.temperature, "°C", palette::WARN, 100.0f);
    draw_strip_panel(buffer, row_at(inner, 3), "Powr", gpu.power_watts, "W", palette::ORANGE, 350.0f);
    if (inner.height > 4)
        draw_sparkline(buffer, row_at(inner, 4, inner.height - 4u), history, top_at_least_one(history),
                       palette::VIOLET);
}

void draw_mem(term::Buffer& buffer, const Rect& inner, const MemoryStats& memory,
              std::span<const std::uint64_t> history)
{
    if (inner.height < 2) return;
    std::uint32_t y = 0;
    draw_strip_panel(buffer, row_at(inner, y++), "Used", memory.used_percent, "%", palette::GOOD, 100.0f);
    // The swap row appears only above 0.1 %, and the sparkline moves up when it is absent.
    if (memory.swap_used_percent > 0.1f)
        draw_strip_panel(buffer, row_at(inner, y++), "Swap", memory.swap_used_percent, "%", palette::GOOD, 100.0f);
    // The sparkline takes every row left below the bars.
    if (y < inner.height) draw_sparkline(buffer, row_at(inner, y, inner.height - y), history, 100, palette::GOOD);
}

void draw_net(term::Buffer& buffer, const Rect& inner, const NetworkStats& network,
              std::span<const std::uint64_t> history)
{
    if (inner.height < 2) return;
    // Only the first interface is shown; with none, both rates show as 0.
    const InterfaceStats* first = network.interfaces.empty() ? nullptr : &network.interfaces.front();
    const Style rate_style{.fg = palette::MUTED};
    draw_text(buffer, row_at(inner, 0),
              term::Line{Span("↓ ", Style{.fg = palette::ACCENT}),
                         Span(format_rate(first ? first->rx_bytes_per_sec : 0.0), rate_style)});
    draw_text(buffer, row_at(inner, 1),
              term::Line{Span("↑ ", Style{.fg = palette::ORANGE}),
                         Span(format_rate(first ? first->tx_bytes_per_sec : 0.0), rate_style)});
    if (inner.height > 2)
        draw_sparkline(buffer, row_at(inner, 2, inner.height - 2u), history, top_at_least_one(history),
                       palette::ACCENT);
}

} // namespace

std::string truncate_strip_label(std::string_view text, int budget)
{
    // A negative budget, left when a box is narrower than 10 columns, becomes 0.
    return truncate_with_ellipsis(text, budget > 0 ? static_cast<std::size_t>(budget) : 0);
}

void draw_strip_panel(term::Buffer& buffer, Rect row, std::string_view label, float value, std::string_view unit,
                      Color base, float scale)
{
    std::string text = format_fixed(value, 1);
    text += unit;
    // Columns, so that one blank stays right of the value whatever the unit.
    const std::size_t length = term::display_width(text);
    // Worked example: "65.3°C" is 6 columns wide; a 30-column row gives a bar of 30 − 12 = 18 at
    // x+5..x+22. The text then sits at x+23..x+28, which leaves the blank at x+29.
    if (row.empty() || row.width < length + 8) return;
    // The label is cut to 5 columns, so it never runs into the bar.
    buffer.set_stringn(row.x, row.y, label, 5, Style{.fg = palette::DIM});
    const std::uint32_t bar = row.width - static_cast<std::uint32_t>(length + 6);
    // The colour follows the fraction of `scale`, not the raw value: 90 °C on a scale of 105 is
    // about 85.7 %, which gives WARN.
    const double fraction = double(value) / scale;
    draw_bar(buffer, {static_cast<std::uint16_t>(row.x + 5), row.y, static_cast<std::uint16_t>(bar), 1}, fraction,
             scale_color(fraction * 100.0, base));
    buffer.set_string(row.x + 5 + bar, row.y, text, Style{.fg = palette::MUTED});
}

void draw_bottom_strip(term::Buffer& buffer, Rect area, const model::State& state)
{
    const model::HistoryRings& h = state.history;
    // The network sparkline gets the receive history only; the sampled flag is passed through for
    // the waiting lines.
    draw_bottom_strip(buffer, area, state.snapshot,
                      {h.cpu_history.contiguous(), h.mem_history.contiguous(), h.gpu_history.contiguous(),
                       h.net_rx_history.contiguous(), state.sampled});
}

void draw_bottom_strip(term::Buffer& buffer, Rect area, const Snapshot& snapshot, const StripHistories& histories)
{
    using term::Constraint;
    // The four shares add up to 100 % of the width.
    const auto [cpu_area, gpu_area, mem_area, net_area] =
        term::split_horizontal(area, {Constraint::percentage(25), Constraint::percentage(30),
                                      Constraint::percentage(22), Constraint::percentage(23)});
    // A title detail may take the box width minus 10; for example, a 40-column box allows 30
    // bytes.
    auto budget = [](const Rect& r) { return int{r.width} - 10; };

    const Rect cpu =
        panel(buffer, cpu_area, " CPU ", palette::ACCENT, truncate_strip_label(snapshot.cpu.name, budget(cpu_area)));
    draw_cpu(buffer, cpu, snapshot.cpu, histories.cpu);

    // Before the first sample nothing is known: not even whether there is a
    // GPU or an interface.
    const bool sampled = histories.sampled;
    static const std::string unknown;
    // The GPU title is the first GPU's name or, once sampled with no GPU, the notice's title;
    // before the first sample it stays empty.
    const std::string& gpu_name = !snapshot.gpus.empty() ? snapshot.gpus.front().name
                                  : sampled              ? init_platform_notice().title
                                                         : unknown;
    const Rect gpu =
        panel(buffer, gpu_area, " GPU ", palette::VIOLET, truncate_strip_label(gpu_name, budget(gpu_area)));
    if (sampled)
        draw_gpu(buffer, gpu, snapshot, histories.gpu);
    else
        waiting(buffer, gpu);

    // The MEM title shows used and total gigabytes only after the first sample.
    const Rect mem = panel(buffer, mem_area, " MEM ", palette::GOOD,
                           sampled ? format_fixed(snapshot.memory.used_gb, 1) + " / " +
                                         format_fixed(snapshot.memory.total_gb, 1) + " GB"
                                   : std::string());
    if (sampled)
        draw_mem(buffer, mem, snapshot.memory, histories.mem);
    else
        waiting(buffer, mem);

    // The NET title names the first interface, or nothing when there is none.
    const std::string& net_name = snapshot.network.interfaces.empty() ? "" : snapshot.network.interfaces.front().name;
    const Rect net =
        panel(buffer, net_area, " NET ", palette::ORANGE, truncate_strip_label(net_name, budget(net_area)));
    if (sampled)
        draw_net(buffer, net, snapshot.network, histories.net_rx);
    else
        waiting(buffer, net);
}

} // namespace velto::ui
