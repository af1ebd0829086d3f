#pragma once
// The full-screen terminal object: two buffers and the output, one write
// per frame.
//
//   terminal.draw([&](Buffer& frame) { ... draw into frame ... });
//
// Each draw starts from a blank buffer of the terminal's current size; what
// differs from the previous frame goes out in one write (nothing when
// nothing changed). A new size repaints the whole screen.
#include <functional>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "platform/console.hpp"
#include "term/buffer.hpp"
#include "term/size.hpp"

namespace velto::term {

class Terminal {
public:
    using SizeSource = std::function<Result<Size>()>;

    // Over standard output by default, sized like the terminal at each frame.
    explicit Terminal(platform::ConsoleHandle output = platform::console_output(), SizeSource size = terminal_size)
        : output_(output), size_(std::move(size))
    {}

    Result<Size> size() const { return size_(); }

    template <class DrawFrame>
    Status draw(DrawFrame&& draw_frame)
    {
        if (auto started = begin_frame(); !started) return started;
        std::forward<DrawFrame>(draw_frame)(current_);
        return end_frame();
    }

    // Blanks the screen now; the next frame repaints everything it draws.
    Status clear();
    // The screen may show anything now (a resize, or another program wrote
    // over it): the next frame clears it and writes every cell.
    void repaint_next() { repaint_ = true; }
    Status show_cursor();
    Status hide_cursor();

    // What the screen shows since the last successful draw.
    const Buffer& last_frame() const { return previous_; }

private:
    Status begin_frame();
    Status end_frame();

    platform::ConsoleHandle output_;
    SizeSource size_;
    Buffer current_;
    Buffer previous_;
    std::string out_;
    bool repaint_ = true;
};

} // namespace velto::term
