#pragma once
// Whether keys come faster than a person types. Where a console does not
// mark pasted text, a paste arrives as keys one right after the other; a key
// of such a burst is never taken as an answer to a question.
#include <chrono>
#include <optional>

namespace velto::term {

// Keys closer together than this were not typed one by one: even a fast
// typist's two keys lie tens of milliseconds apart.
inline constexpr std::chrono::milliseconds kBurstGap{10};

class TypingPace {
public:
    // A key arrived at `at` (keys in arrival order): true when it came less
    // than kBurstGap after the key before it.
    bool in_burst(std::chrono::steady_clock::time_point at)
    {
        const bool burst = last_ && at - *last_ < kBurstGap;
        last_ = at;
        return burst;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

} // namespace velto::term
