#pragma once
// The ticker bar: brand, live readouts, plugin metrics, AI activity, host
// and clock on the first row; a rule on the second when there is one.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/snapshot.hpp"
#include "model/state.hpp"
#include "term/buffer.hpp"
#include "term/text.hpp"

namespace velto::ui {

// Draws from the snapshot, with the local time of `now` as the clock.
void draw_ticker(term::Buffer& buffer, term::Rect area, const model::State& state,
                 std::chrono::system_clock::time_point now);
// Draws from `snapshot`, with `clock` as the clock text; before the first
// sample (`sampled` false) its figures say they are still coming.
void draw_ticker(term::Buffer& buffer, term::Rect area, const Snapshot& snapshot, std::string_view clock,
                 bool sampled = true);

// Appends the label, the value in `color` and bold, and a separator.
void push_ticker_item(std::vector<term::Span>& spans, std::string_view label, std::string value, term::Color color);

// "idle", "loading", "inferring", or "" for None.
std::string_view ai_activity_text(AiState state);

// The clock text of the second being drawn, formatted once per second: the
// main loop draws a frame when the second changes, so most frames do no
// time-zone work and the clock never lags behind a frame.
class ClockCache {
public:
    template <class Format>
    const std::string& text(std::int64_t epoch_second, Format&& format)
    {
        if (text_.empty() || epoch_second != second_) {
            text_ = format(epoch_second);
            second_ = epoch_second;
        }
        return text_;
    }

private:
    std::string text_;
    std::int64_t second_ = 0;
};

// The local wall-clock time of a Unix second as "HH:MM:SS".
std::string local_clock_text(std::int64_t epoch_second);

} // namespace velto::ui
