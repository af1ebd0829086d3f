/*
 * Draws the top ticker: one row of labelled system figures (CPU, GPU, memory, temperatures,
 * network and disk rates, plugin metrics, the first AI workload with a known state) with the host
 * name and clock at the right, and a rule across the second row when the area has one. Items are
 * built as spans, each item ending in the separator span, then dropped whole where the host and
 * clock need the room. The state-level draw_ticker keeps a per-thread clock cache fed the current
 * second and passes its text to the snapshot-level one.
 */
#include "ui/ticker.hpp"

#include <cmath>
#include <ctime>

#include "core/version.hpp"
#include "platform/calendar.hpp"
#include "term/text_width.hpp"
#include "ui/format.hpp"
#include "ui/palette.hpp"

namespace velto::ui {
namespace {

using term::Color;
using term::Span;
using term::Style;

// A plugin's number in at most this many characters.
constexpr std::size_t kMetricChars = 10;

// Every item but the AI activity, which comes last, ends with it.
constexpr std::string_view kSeparator = " │ ";

// An item is the run of spans up to and including one whose text equals the separator.
bool ends_item(const Span& span) { return span.text() == kSeparator; }

Color level_color(float v, Color calm)
{
    // NaN counts as calm; 80 up to 90 warns, 90 and above is critical. Example: 85.0 gives WARN,
    // 92.3 gives CRIT.
    if (std::isnan(v) || v < 80.0f) return calm;
    return v < 90.0f ? palette::WARN : palette::CRIT;
}

// No calm colour for temperatures.
Color temperature_color(float t) { return t < 90.0f ? palette::WARN : palette::CRIT; }

std::string percent_text(float v)
{
    std::string s = format_fixed(v, 1);
    s += '%';
    return s;
}

std::string degrees_text(float t)
{
    std::string s = format_fixed(t, 0);
    s += "°C";
    return s;
}

// "NET ↓1.0KB/s ↑12B/s │ ": five spans, none bold.
void push_rate_pair(std::vector<Span>& spans, const char* label, double down, Color down_color, double up)
{
    spans.emplace_back(label, Style{.fg = palette::DIM});
    spans.emplace_back("↓" + format_rate_compact(down), Style{.fg = down_color});
    // The unstyled blank between the two arrows.
    spans.emplace_back(" ");
    spans.emplace_back("↑" + format_rate_compact(up), Style{.fg = palette::ORANGE});
    spans.emplace_back(kSeparator, Style{.fg = palette::SEPARATOR});
}

void push_ai_activity(std::vector<Span>& spans, const std::vector<ProcessStats>& processes)
{
    // Only the first AI workload with a known state is shown; the rest are left out.
    for (const ProcessStats& p : processes) {
        if (!p.is_ai_workload || p.ai_state == AiState::None) continue;
        const char* mark = p.ai_state == AiState::Idle ? "○" : "●";
        const Color color = p.ai_state == AiState::Idle      ? palette::DIM
                            : p.ai_state == AiState::Loading ? palette::WARN
                                                             : palette::PURPLE;
        spans.emplace_back(mark, Style{.fg = color});
        std::string text = " ";
        text += p.name;
        text += " — ";
        text += ai_activity_text(p.ai_state);
        spans.emplace_back(std::move(text), Style{.fg = color});
        return;
    }
}

// A plugin metric's label: its own, or, where another plugin's metric has the
// same one, after its plugin's name ("gauge: depth"), so the two can be told apart.
std::string metric_label(const Snapshot& s, const PluginStatus& plugin, const Metric& metric)
{
    // Only a same-label metric in another plugin with a response counts, not one in the same
    // plugin; then both metrics get prefixed, each with its own plugin's name.
    for (const PluginStatus& other : s.plugins) {
        if (&other == &plugin || !other.response) continue;
        for (const Metric& m : other.response->metrics)
            if (m.label == metric.label) return plugin.display_name + ": " + metric.label;
    }
    return metric.label;
}

term::Line first_row(const Snapshot& s, bool sampled)
{
    term::Line line;
    auto& spans = line.spans;
    spans.reserve(32);
    spans.emplace_back(" Velto", Style{.fg = palette::ACCENT, .bold = true});
    spans.emplace_back(std::string(" v") + kAppVersion, Style{.fg = palette::DIM});
    spans.emplace_back(kSeparator, Style{.fg = palette::SEPARATOR});

    // CPU needs both the caller's sampled flag and the CPU's own; until then it shows the
    // no-sample text.
    if (sampled && s.cpu.sampled)
        push_ticker_item(spans, "CPU", percent_text(s.cpu.total_load), level_color(s.cpu.total_load, palette::ACCENT));
    else
        push_ticker_item(spans, "CPU", std::string(kNoSampleYet), palette::DIM);
    // Before the first sample only CPU and MEM appear, both with the no-sample text, and no GPU,
    // network, disk, plugin or AI items.
    if (!sampled) {
        push_ticker_item(spans, "MEM", std::string(kNoSampleYet), palette::DIM);
        return line;
    }
    // Only the first GPU is shown.
    const GpuStats* gpu = s.gpus.empty() ? nullptr : &s.gpus.front();
    if (gpu) {
        push_ticker_item(spans, "GPU", percent_text(gpu->utilization), level_color(gpu->utilization, palette::VIOLET));
        push_ticker_item(spans, "VRAM",
                         format_fixed(gpu->vram_used_mb, 0) + "/" + format_fixed(gpu->vram_total_mb, 0) + "MB",
                         palette::VIOLET);
    }
    push_ticker_item(spans, "MEM", percent_text(s.memory.used_percent),
                     level_color(s.memory.used_percent, palette::GOOD));
    // A missing or non-positive temperature gives no item; this second "CPU" item is the
    // temperature.
    if (s.cpu.temperature && *s.cpu.temperature > 0.0f)
        push_ticker_item(spans, "CPU", degrees_text(*s.cpu.temperature), temperature_color(*s.cpu.temperature));
    if (gpu && gpu->temperature > 0.0f)
        push_ticker_item(spans, "GPU", degrees_text(gpu->temperature), temperature_color(gpu->temperature));
    // Only the first interface is shown, and with no interfaces there is no NET item at all.
    if (!s.network.interfaces.empty() && !s.network.sampled) {
        push_ticker_item(spans, "NET", std::string(kNoSampleYet), palette::DIM);
    } else if (!s.network.interfaces.empty()) {
        const InterfaceStats& first = s.network.interfaces.front();
        push_rate_pair(spans, "NET ", first.rx_bytes_per_sec, palette::ACCENT, first.tx_bytes_per_sec);
    }
    // 1024, not 1000, although the texts step by 1000.
    if (s.disk.total_read_bytes_per_sec + s.disk.total_write_bytes_per_sec > 1024.0)
        push_rate_pair(spans, "DISK ", s.disk.total_read_bytes_per_sec, palette::YELLOW,
                       s.disk.total_write_bytes_per_sec);
    for (const PluginStatus& plugin : s.plugins) {
        if (!plugin.response) continue;
        for (const Metric& metric : plugin.response->metrics)
            push_ticker_item(spans, metric_label(s, plugin, metric),
                             format_fixed_within(metric.value, 1, kMetricChars) + metric.unit, palette::MUTED);
    }
    // Last, with no separator after it, so the item-fitting loop ends it by the last-span test.
    push_ai_activity(spans, s.processes);
    return line;
}

} // namespace

void push_ticker_item(std::vector<Span>& spans, std::string_view label, std::string value, Color color)
{
    std::string head(label);
    head += ' ';
    spans.emplace_back(std::move(head), Style{.fg = palette::DIM});
    spans.emplace_back(std::move(value), Style{.fg = color, .bold = true});
    spans.emplace_back(kSeparator, Style{.fg = palette::SEPARATOR});
}

std::string_view ai_activity_text(AiState state) { return enum_text(kAiActivityTexts, state); }

void draw_ticker(term::Buffer& buffer, term::Rect area, const Snapshot& snapshot, std::string_view clock, bool sampled)
{
    // All later drawing uses the clipped area.
    area = area.intersection(buffer.area());
    if (area.empty()) return;
    const term::Rect row{area.x, area.y, area.width, 1};
    buffer.set_style(row, Style{.bg = palette::BG});

    // Measured in display columns, so a host name outside ASCII still ends
    // at the right edge.
    const std::size_t host_width = term::display_width(snapshot.hostname);
    // The right-hand block's width: host, two blanks, clock, one trailing blank.
    const std::size_t length = host_width + 2 + term::display_width(clock) + 1;
    // Example: host and clock 8 columns each give length 19, so the block shows only from a width
    // of 30.
    const bool host_shown = length + 10 < area.width;
    term::Line items = first_row(snapshot, sampled);
    if (host_shown) {
        // Items give way to the host and clock whole: no item is cut short
        // or written over. An item too wide for the room left is skipped,
        // and a narrower one after it still shows.
        const std::size_t room = area.width - length;
        std::vector<Span> fitting;
        std::size_t used = 0;
        std::size_t item_start = 0;
        std::size_t item_width = 0;
        for (std::size_t i = 0; i < items.spans.size(); ++i) {
            item_width += items.spans[i].width();
            // Spans inside an item only add to its width; the span ending an item, or the very
            // last span, decides whether the whole item is kept.
            if (!ends_item(items.spans[i]) && i + 1 != items.spans.size()) continue;
            // Example: room 30, items 12, 20 and 9 wide: 12 is kept (used 12), 20 is skipped (32 >
            // 30), 9 is kept (used 21).
            if (used + item_width <= room) {
                fitting.insert(fitting.end(), items.spans.begin() + static_cast<std::ptrdiff_t>(item_start),
                               items.spans.begin() + static_cast<std::ptrdiff_t>(i + 1));
                used += item_width;
            }
            item_start = i + 1;
            item_width = 0;
        }
        items.spans = std::move(fitting);
    }
    buffer.set_line(row.x, row.y, items, row.width);
    if (host_shown) {
        const term::Line right{Span(std::string_view(snapshot.hostname), Style{.fg = palette::DIM}), Span("  "),
                               Span(clock, Style{.fg = palette::TEXT, .bold = true}), Span(" ")};
        // Shown only when it fits the row (length + 10 < width).
        buffer.set_line(row.right() - static_cast<std::uint32_t>(length), row.y, right, length);
    }

    // A second row, when there is one, becomes a rule of "─" across the clipped area.
    if (area.height != 1) {
        for (std::uint32_t x = area.x; x < area.right(); ++x)
            buffer.cell_mut(x, area.y + 1u)->set_symbol("─").set_fg(palette::BORDER);
    }
}

std::string local_clock_text(std::int64_t epoch_second)
{
    const auto now = static_cast<std::time_t>(epoch_second);
    char text[16] = "";
    // When local_calendar_time yields nothing, the buffer stays empty and so does the clock text.
    if (const auto local = platform::local_calendar_time(now)) std::strftime(text, sizeof text, "%H:%M:%S", &*local);
    return text;
}

void draw_ticker(term::Buffer& buffer, term::Rect area, const model::State& state,
                 std::chrono::system_clock::time_point now)
{
    // One cache per thread, lasting across calls; it is given the whole second and the formatter
    // to build the text from.
    thread_local ClockCache cache;
    // floor rather than a truncating cast, so a time before the epoch falls in the second that
    // contains it.
    const auto second = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    draw_ticker(buffer, area, state.snapshot, cache.text(second, local_clock_text), state.sampled);
}

} // namespace velto::ui
