#include "tui/start_screens.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "term/paragraph.hpp"
#include "ui/palette.hpp"

namespace velto::tui {
namespace {

using term::Line;
using term::Span;
using term::Style;
namespace palette = ui::palette;

Status draw_centred(term::Terminal& terminal, std::vector<Line> lines)
{
    term::Paragraph paragraph{.lines = std::move(lines), .alignment = term::Alignment::Center};
    return terminal.draw([&](term::Buffer& frame) { paragraph.render(frame.area(), frame); });
}

} // namespace

Status draw_start_splash(term::Terminal& terminal, std::uint16_t cols, std::uint16_t rows, int seconds_left)
{
    const Style muted{.fg = palette::MUTED};
    return draw_centred(terminal,
                        {
                            Line(),
                            Line("Velto", Style{.fg = palette::ACCENT, .bold = true}),
                            Line(),
                            Line("Terminal size: " + std::to_string(cols) + "×" + std::to_string(rows), muted),
                            Line("Best viewed at 160+ columns. Try font size 9-10pt.", muted),
                            Line(),
                            Line("Starting in " + std::to_string(seconds_left) + "s — press any key to start now",
                                 Style{.fg = palette::DIM}),
                        });
}

Status draw_telemetry_consent(term::Terminal& terminal)
{
    const Style muted{.fg = palette::MUTED};
    const Style slate{.fg = palette::SLATE};
    return draw_centred(
        terminal,
        {
            Line(),
            Line("velto", Style{.fg = palette::ACCENT, .bold = true}),
            Line(),
            Line("Help improve Velto by sharing anonymous usage data?", Style{.fg = term::named_color::White}),
            Line(),
            Line({Span("What's collected: ", muted),
                  Span("session duration, feature usage, GPU detection path", slate)}),
            Line({Span("Never collected: ", muted), Span("process names, hostnames, IPs, or system metrics", slate)}),
            Line(),
            Line({Span("  y ", Style{.fg = palette::GOOD, .bold = true}), Span("yes, share anonymous data    ", muted),
                  Span("  n ", Style{.fg = palette::CRIT, .bold = true}), Span("no thanks", muted)}),
            Line(),
            Line("You can change this later in velto.toml → [telemetry]", Style{.fg = palette::DIM}),
        });
}

Status run_size_notice(term::Terminal& terminal, term::EventReader& events)
{
    auto size = terminal.size();
    if (!size) return std::move(size).error();
    if (size->cols >= kMinCols && size->rows >= kMinRows) return {};
    for (int seconds = kSizeNoticeSeconds; seconds >= 1; --seconds) {
        if (Status drawn = draw_start_splash(terminal, size->cols, size->rows, seconds); !drawn) return drawn;
        auto event = events.poll_event(std::chrono::seconds(1));
        if (!event) return std::move(event).error();
        if (*event) return {};
    }
    return {};
}

Result<bool> run_telemetry_consent(term::Terminal& terminal, term::EventReader& events)
{
    if (Status drawn = draw_telemetry_consent(terminal); !drawn) return std::move(drawn).error();
    // The question takes no key that was typed before it showed.
    for (;;) {
        auto waiting = events.poll_event(std::chrono::milliseconds(0));
        if (!waiting) return std::move(waiting).error();
        if (!*waiting) break;
    }
    for (;;) {
        if (Status drawn = draw_telemetry_consent(terminal); !drawn) return std::move(drawn).error();
        auto event = events.poll_event(std::chrono::milliseconds(100));
        if (!event) return std::move(event).error();
        if (!*event) continue;
        const auto* press = std::get_if<term::KeyPress>(&**event);
        // Pasted text and keys too fast to be typed answer nothing.
        if (press == nullptr || press->key.pasted || press->in_burst) continue;
        const term::Key* key = &press->key;
        if (key->code == term::KeyCode::Esc) return false;
        if (key->code != term::KeyCode::Char) continue;
        if (key->ch == U'y' || key->ch == U'Y') return true;
        if (key->ch == U'n' || key->ch == U'N') return false;
    }
}

} // namespace velto::tui
