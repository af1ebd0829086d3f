#pragma once
// The ticker bar: brand, live readouts, plugin metrics, AI activity, host
// and clock on the first row; a rule on the second when there is one.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "data/snapshot.hpp"
#include "term/buffer.hpp"
#include "term/text.hpp"

namespace velto::ui {

// Draws from `snapshot`, with `clock` as the clock text.
void draw_ticker(term::Buffer& buffer, term::Rect area, const Snapshot& snapshot, std::string_view clock);

// Appends the label, the value in `color` and bold, and a separator.
void push_ticker_item(std::vector<term::Span>& spans, std::string_view label, std::string value, term::Color color);

// "idle", "loading", "inferring", or "" for None.
std::string_view ai_activity_text(AiState state);

// The clock text, formatted again only when the last one is 900 ms old or
// more, so most frames do no time-zone work.
class ClockCache {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // `format_now` gives the current local time's text.
    template <class FormatNow>
    const std::string& text(Instant now, FormatNow&& format_now)
    {
        // A clock that reads earlier than the cache's instant counts as no time passed.
        const auto elapsed = now > made_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - made_).count() : 0;
        if (text_.empty() || elapsed > 899) {
            text_ = format_now();
            made_ = now;
        }
        return text_;
    }

private:
    std::string text_;
    Instant made_{};
};

// The local wall-clock time as "HH:MM:SS".
std::string local_clock_text();

// The drawing thread's clock text, through its own cache.
const std::string& current_clock_text();

} // namespace velto::ui
