/*
 * Draws the chart panel: a bordered box holding a tab row, a title row and the chart of the
 * selected metric. draw_chart_panel lays out these three parts. draw_tab_row marks the selected
 * tab and names the view; title_of picks a headline figure and a name. draw_chart chooses a
 * horizon, candle or area view for the metric, or a waiting message while there are fewer than two
 * samples. The footer on the tab row shows the time covered by the samples in view and the refresh
 * interval; samples_shown mirrors draw_chart's choice of view. The footer and the threshold legend
 * appear only for CPU, GPU and MEM.
 */
#include "ui/chart.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "term/block.hpp"
#include "term/layout.hpp"
#include "term/text_width.hpp"
#include "ui/area_chart.hpp"
#include "ui/candlestick.hpp"
#include "ui/format.hpp"
#include "ui/horizon_chart.hpp"
#include "ui/palette.hpp"

namespace velto::ui {
namespace {

using model::ChartMetric;
using model::SparklineBuf;

struct Tab {
    ChartMetric metric;
    std::string_view text;
    term::Color color;
};

// The array's order is the tabs' order on screen.
constexpr Tab kTabs[] = {
    {ChartMetric::Cpu, "CPU", palette::ACCENT},   {ChartMetric::Gpu, "GPU", palette::VIOLET},
    {ChartMetric::Mem, "MEM", palette::GOOD},     {ChartMetric::Net, "NET", palette::ORANGE},
    {ChartMetric::Disk, "DISK", palette::YELLOW},
};

// Spans one after the other along a row, cut at its right edge.
class RowWriter {
public:
    RowWriter(term::Buffer& buffer, term::Rect row) : buffer_(buffer), x_(row.x), y_(row.y), right_(row.right()) {}

    void put(std::string_view text, const term::Style& style = {})
    {
        // x_ moves to the column set_stringn returns and never moves back. Once it reaches right_,
        // every later write is dropped.
        if (x_ < right_) x_ = std::max<std::uint32_t>(x_, buffer_.set_stringn(x_, y_, text, right_ - x_, style));
    }
    // The column after the last one written.
    std::uint32_t end() const { return x_; }
    void blanks(std::size_t count)
    {
        // Blanks stop at the right edge, even if `count` asks for more.
        for (; count > 0 && x_ < right_; --count, ++x_)
            if (term::Cell* cell = buffer_.cell_mut(x_, y_)) cell->set_symbol(" ");
    }

private:
    term::Buffer& buffer_;
    std::uint32_t x_;
    std::uint32_t y_;
    std::uint32_t right_;
};

bool has_footer_and_legend(ChartMetric metric)
{
    return metric == ChartMetric::Cpu || metric == ChartMetric::Gpu || metric == ChartMetric::Mem;
}

// Returns the column after the row's text (the tabs and the view's name).
std::uint32_t draw_tab_row(term::Buffer& buffer, term::Rect row, const model::State& state)
{
    RowWriter out(buffer, row);
    // Each tab takes its text plus three columns: brackets or blanks around it, then a separating
    // blank.
    out.put(" ");
    for (const Tab& tab : kTabs) {
        if (tab.metric == state.chart_metric) {
            out.put("[", {.fg = tab.color, .bold = true});
            out.put(tab.text, {.fg = tab.color, .bold = true});
            out.put("]", {.fg = tab.color, .bold = true});
        } else {
            out.put(" ", {.fg = palette::DIM});
            out.put(tab.text, {.fg = palette::DIM});
            out.put(" ", {.fg = palette::DIM});
        }
        out.put(" ");
    }
    if (state.horizon)
        out.put(" HORIZON ", {.fg = palette::ACCENT});
    else if (state.chart_metric == ChartMetric::Cpu)
        out.put(" CANDLE ", {.fg = palette::ACCENT});
    else
        out.put(" AREA ", {.fg = palette::DIM});
    return out.end();
}

struct Title {
    std::string value;
    std::string name;
    term::Color color;
};

Title title_of(const model::State& state)
{
    const Snapshot& s = state.snapshot;
    // Before the first sample no figure is known, not even whether there is
    // a GPU or an interface.
    if (!state.sampled) return {std::string(kNoSampleYet), "", palette::DIM};
    switch (state.chart_metric) {
    case ChartMetric::Cpu:
        return {s.cpu.sampled ? format_fixed(s.cpu.total_load, 1) + "%" : std::string(kNoSampleYet),
                fmt::format("{} · {}-Core", s.cpu.name, s.cpu.per_core_load.size()), palette::ACCENT};
    case ChartMetric::Gpu:
        // With no GPU listed, the title falls back to the platform notice's title.
        if (s.gpus.empty()) return {"N/A", init_platform_notice().title, palette::DIM};
        return {format_fixed(s.gpus.front().utilization, 1) + "%", s.gpus.front().name, palette::VIOLET};
    case ChartMetric::Mem:
        return {format_fixed(s.memory.used_percent, 1) + "%",
                format_fixed(s.memory.used_gb, 1) + " / " + format_fixed(s.memory.total_gb, 1) + " GB", palette::GOOD};
    case ChartMetric::Net:
        if (s.network.interfaces.empty()) return {format_rate(0), "No interface", palette::ORANGE};
        return {format_rate(s.network.interfaces.front().rx_bytes_per_sec), s.network.interfaces.front().name,
                palette::ORANGE};
    case ChartMetric::Disk:
        // For disks, the figure is the total read rate, and the name carries the device count and
        // the write rate.
        return {"↓" + format_rate(s.disk.total_read_bytes_per_sec),
                s.disk.devices.empty()
                    ? std::string("No disks")
                    : fmt::format("{} dev · ↑{}", s.disk.devices.size(), format_rate(s.disk.total_write_bytes_per_sec)),
                palette::YELLOW};
    }
    // Reached only for a metric value outside the listed cases; it yields an empty title.
    return {};
}

void draw_title_row(term::Buffer& buffer, term::Rect row, const model::State& state)
{
    const Title title = title_of(state);
    RowWriter out(buffer, row);
    out.put(" ", {.fg = title.color, .bold = true});
    out.put(title.value, {.fg = title.color, .bold = true});
    out.put(" ", {.fg = palette::DIM});
    out.put(title.name, {.fg = palette::DIM});
    // The legend's room is counted in bytes of the two texts.
    const std::size_t used = title.value.size() + title.name.size() + 31;
    if (!has_footer_and_legend(state.chart_metric) || row.width <= used) return;
    out.blanks(row.width - used);
    out.put("— ", {.fg = palette::WARN});
    out.put("warn 80%  ", {.fg = palette::DIM});
    out.put("— ", {.fg = palette::CRIT});
    out.put("crit 90%", {.fg = palette::DIM});
}

// The largest sample of two histories, at least 1.
std::uint64_t rate_scale(const SparklineBuf& a, const SparklineBuf& b)
{
    // Starting at 1 keeps the scale above 0 when both histories are empty or all zero.
    std::uint64_t top = 1;
    for (const SparklineBuf* ring : {&a, &b})
        for (const std::uint64_t v : ring->contiguous()) top = std::max(top, v);
    return top;
}

// One line of text in the middle of the chart area.
void draw_centred(term::Buffer& buffer, term::Rect chart, const std::string& text)
{
    const term::Rect middle = term::split_vertical(
        chart, {term::Constraint::fill(1), term::Constraint::length(1), term::Constraint::fill(1)})[1];
    if (middle.empty()) return;
    const std::size_t width = term::display_width(text);
    // Text wider than the row starts at the left edge and is cut at the right.
    const std::uint32_t x =
        middle.x + (width < middle.width ? static_cast<std::uint32_t>(middle.width - width) / 2 : 0);
    buffer.set_stringn(x, middle.y, text, middle.right() - x, {.fg = palette::DIM});
}

void draw_waiting(term::Buffer& buffer, term::Rect chart, std::size_t samples)
{
    draw_centred(buffer, chart, fmt::format("Please Wait... Collecting data. ({} samples)", samples));
}

// The samples the chart's view shows of its history: the newest candles that
// fit its columns, else every sample of the series.
std::size_t samples_shown(const model::State& state, term::Rect chart)
{
    const model::HistoryRings& h = state.history;
    switch (state.chart_metric) {
    case ChartMetric::Cpu:
        // This must follow draw_chart's choice of view; otherwise the footer's time would describe
        // a different set of samples.
        if (!state.horizon && h.candles.size() >= 2) return std::min(h.candles.size(), candles_that_fit(chart.width));
        return h.cpu_history.size();
    case ChartMetric::Gpu:
        // With two GPUs, the area view charts the first GPU's own history, so its length counts.
        if (!state.horizon && h.gpu_histories.size() >= 2) return h.gpu_histories[0].size();
        return h.gpu_history.size();
    case ChartMetric::Mem: return h.mem_history.size();
    case ChartMetric::Net: return h.net_rx_history.size();
    case ChartMetric::Disk: return h.disk_read_history.size();
    }
    return 0;
}

void draw_chart(term::Buffer& buffer, term::Rect chart, const model::State& state)
{
    const model::HistoryRings& h = state.history;
    const Thresholds usual{0.8, 0.9};
    // The GPU view draws its lines at 85 and 95 %, while CPU and MEM use 80 and 90 %.
    const Thresholds gpu{0.85, 0.95};
    // Fewer than two samples draw no line: say what the chart waits for.
    auto horizon = [&](const SparklineBuf& ring, std::uint64_t max, term::Color color, std::optional<Thresholds> lines,
                       bool percent) {
        if (ring.size() >= 2)
            draw_horizon_chart(buffer, chart, ring.contiguous(), max, color, lines, percent);
        else
            draw_waiting(buffer, chart, ring.size());
    };
    auto area = [&](const SparklineBuf& ring, std::uint64_t max, term::Color color, std::optional<Thresholds> lines,
                    const SparklineBuf* overlay, term::Color overlay_color, bool percent) {
        if (ring.size() < 2) return draw_waiting(buffer, chart, ring.size());
        AreaChart a{.data = ring.contiguous(), .max = max, .color = color, .percent_axis = percent};
        if (lines) {
            a.warn = lines->warn;
            a.crit = lines->crit;
        }
        if (overlay) a.overlay = AreaChart::Overlay{overlay->contiguous(), overlay_color};
        draw_area_chart(a, chart, buffer);
    };
    // Two rates on one scale that fits both; the horizon shows the first
    // only. A rate's scale is its largest sample: no percent labels.
    auto rates = [&](const SparklineBuf& first, const SparklineBuf& second, term::Color color) {
        // Worked example: if receive peaks at 500 and send at 800, both are drawn on a scale of
        // 800, so neither is cut off.
        const std::uint64_t max = rate_scale(first, second);
        if (state.horizon)
            horizon(first, max, color, std::nullopt, false);
        else
            area(first, max, color, std::nullopt, &second, palette::ORANGE, false);
    };

    switch (state.chart_metric) {
    case ChartMetric::Cpu:
        if (state.horizon)
            horizon(h.cpu_history, 100, palette::ACCENT, usual, true);
        else if (h.candles.size() >= 2)
            draw_candlestick_chart(buffer, chart, h.candles);
        else
            area(h.cpu_history, 100, palette::ACCENT, usual, nullptr, {}, true);
        return;
    case ChartMetric::Gpu:
        // A machine without a GPU has nothing to chart: say so.
        if (state.sampled && state.snapshot.gpus.empty() && h.gpu_history.size() < 2)
            draw_centred(buffer, chart, init_platform_notice().body);
        else if (state.horizon)
            horizon(h.gpu_history, 100, palette::VIOLET, gpu, true);
        else if (h.gpu_histories.size() >= 2)
            area(h.gpu_histories[0], 100, palette::VIOLET, gpu, &h.gpu_histories[1], palette::PINK, true);
        else
            area(h.gpu_history, 100, palette::VIOLET, gpu, nullptr, {}, true);
        return;
    case ChartMetric::Mem:
        if (state.horizon)
            horizon(h.mem_history, 100, palette::GOOD, usual, true);
        else
            area(h.mem_history, 100, palette::GOOD, usual, nullptr, {}, true);
        return;
    case ChartMetric::Net:
        // Received in the accent colour; the send rate and the title use the tab's.
        rates(h.net_rx_history, h.net_tx_history, palette::ACCENT);
        return;
    case ChartMetric::Disk: rates(h.disk_read_history, h.disk_write_history, palette::YELLOW); return;
    }
}

// "30s · 500ms" at the right end of the tab row's last 22 columns: the time
// the chart's samples cover (left out while they cover none) and the
// interval. Only where it leaves the tab row's own text whole (`text_end`,
// with a blank after it).
void draw_footer(term::Buffer& buffer, term::Rect tab_row, std::uint32_t text_end, const model::State& state,
                 std::size_t samples)
{
    // Below 33 columns the tab row gets no footer.
    if (tab_row.width < 33) return;
    const std::chrono::milliseconds covered = model::history_span(state.history, samples);
    const std::string span = covered.count() > 0 ? format_span(covered) : std::string();
    const fmt::format_int ms(state.refresh_ms);
    // Worked example: "30s" and "500" give (3 + 3) + 3 + 2 = 11 columns, so x = strip.x + 11 and
    // the text ends at the strip's right edge.
    const std::size_t width = (span.empty() ? 0 : span.size() + 3) + ms.size() + 2;
    const term::Rect strip{static_cast<std::uint16_t>(tab_row.right() - 22), tab_row.y, 22, 1};
    const std::uint32_t x = strip.x + (width < strip.width ? static_cast<std::uint32_t>(strip.width - width) : 0);
    // The footer is skipped when it would start on or before the end of the tab text, which keeps
    // at least one blank between them.
    if (x <= text_end) return;
    RowWriter out(buffer, {static_cast<std::uint16_t>(x), strip.y, static_cast<std::uint16_t>(strip.right() - x), 1});
    if (!span.empty()) {
        out.put(span, {.fg = palette::DIM});
        out.put(" · ", {.fg = palette::SEPARATOR});
    }
    out.put(std::string_view(ms.data(), ms.size()), {.fg = palette::DIM});
    out.put("ms", {.fg = palette::DIM});
}

} // namespace

void draw_chart_panel(term::Buffer& buffer, term::Rect area, const model::State& state)
{
    // The box is drawn even when its inside is too small to hold anything.
    term::Block{.borders = term::AllBorders, .border_style = {.fg = palette::BORDER}, .style = {.bg = palette::BG}}
        .render(area, buffer);
    const term::Rect inner = area.inner(1);
    // Below 20 × 4 inner cells, the box stays empty.
    if (inner.width < 20 || inner.height < 4) return;
    const auto [tab_row, title_row, chart] = term::split_vertical(
        inner, {term::Constraint::length(1), term::Constraint::length(1), term::Constraint::min(3)});
    // The tabs' end column is kept for the footer, so the footer never covers the tab text.
    const std::uint32_t tabs_end = draw_tab_row(buffer, tab_row, state);
    draw_title_row(buffer, title_row, state);
    if (chart.height < 3) {
        // Two rows are no chart: say what would show one.
        draw_centred(buffer, chart, "Taller terminal for the chart (or press p for the processes)");
        return;
    }
    draw_chart(buffer, chart, state);
    if (has_footer_and_legend(state.chart_metric))
        draw_footer(buffer, tab_row, tabs_end, state, samples_shown(state, chart));
}

} // namespace velto::ui
