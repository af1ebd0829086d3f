#include "term/terminal.hpp"

#include <string_view>

#include "term/render.hpp"

namespace velto::term {
namespace {

constexpr std::string_view kClear = "\x1b[0m\x1b[2J";

} // namespace

Status Terminal::begin_frame()
{
    auto size = this->size();
    if (!size) return std::move(size).error();
    out_.clear();
    if (repaint_ || size->cols != previous_.width() || size->rows != previous_.height()) {
        // A blank screen is what a blank buffer describes: diff against that.
        out_ += kClear;
        previous_.resize(size->cols, size->rows);
        current_.resize(size->cols, size->rows);
        repaint_ = false;
    } else {
        current_.reset();
    }
    return {};
}

Status Terminal::end_frame()
{
    render_diff(previous_, current_, out_);
    if (!out_.empty()) {
        if (auto written = platform::write_console(output_, out_); !written) {
            // The screen is in an unknown state now: repaint it next time.
            repaint_ = true;
            return written;
        }
    }
    std::swap(previous_, current_);
    return {};
}

Status Terminal::clear()
{
    if (auto written = platform::write_console(output_, kClear); !written) {
        repaint_ = true;
        return written;
    }
    previous_.reset();
    return {};
}

Status Terminal::show_cursor() { return platform::write_console(output_, "\x1b[?25h"); }

Status Terminal::hide_cursor() { return platform::write_console(output_, "\x1b[?25l"); }

} // namespace velto::term
