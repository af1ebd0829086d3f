// The terminal layer's share of a frame at 160x45: drawing styled text into
// the buffer and writing the changed cells, with every cell changing (two
// frames in turn) and with nothing changing.
//
//   build/bin/velto-bench --benchmark_filter=TermFrame
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "term/block.hpp"
#include "term/terminal.hpp"

namespace {

using namespace velto::term;

constexpr Size kSize{160, 45};
constexpr Color kBg = Color::hex(0x0B1120);
constexpr Color kText = Color::hex(0xE2E8F0);
constexpr Color kAccent = Color::hex(0x38BDF8);

// A panel with a border and a full row of three styled spans on every line.
void draw_frame(Buffer& frame, bool odd)
{
    Block{.borders = AllBorders, .border_style = {.fg = Color::hex(0x182035)}, .style = {.bg = kBg}}.render(
        frame.area(), frame);
    const char* name = odd ? "python3 -m llama.serve --port 8080" : "systemd-journald --user  名前";
    for (std::uint32_t y = 1; y + 1 < frame.height(); ++y) {
        Line line{Span(name, Style{.fg = odd ? kAccent : kText}), Span("  12.5%  ", Style{.fg = kAccent, .bold = true}),
                  Span(odd ? "1.2 GB   ○ idle " : "512 MB  ● infer ", Style{.fg = Color::hex(0x34D399)})};
        std::uint32_t x = 1;
        while (x + 1 < frame.width()) {
            const auto end = frame.set_line(x, y, line, frame.width() - 1 - x);
            if (end == x) break;
            x = end;
        }
    }
}

class NullScreen {
public:
    NullScreen() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~NullScreen() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

void TermFrameEveryCellChanges(benchmark::State& state)
{
    NullScreen screen;
    Terminal terminal(velto::platform::ConsoleHandle(screen.fd()), [] { return velto::Result<Size>(kSize); });
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        if (!terminal.draw([&](Buffer& frame) { draw_frame(frame, odd); })) state.SkipWithError("draw failed");
    }
}
BENCHMARK(TermFrameEveryCellChanges)->MeasureProcessCPUTime()->UseRealTime();

void TermFrameUnchanged(benchmark::State& state)
{
    NullScreen screen;
    Terminal terminal(velto::platform::ConsoleHandle(screen.fd()), [] { return velto::Result<Size>(kSize); });
    for (auto _ : state) {
        if (!terminal.draw([&](Buffer& frame) { draw_frame(frame, false); })) state.SkipWithError("draw failed");
    }
}
BENCHMARK(TermFrameUnchanged)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
