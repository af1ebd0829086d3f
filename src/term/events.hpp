#pragma once
// Reading terminal events: key presses and resizes.
#include <chrono>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "platform/console.hpp"
#include "term/key.hpp"
#include "term/key_decoder.hpp"
#include "term/key_record_decoder.hpp"
#include "term/size.hpp"
#include "term/typing_pace.hpp"

namespace velto::term {

// The terminal's size: after a resize, or after the program was continued
// from a stop (the screen must then be drawn again whole).
struct Resize {
    Size size;

    bool operator==(const Resize&) const = default;
};

// A key as it came in: when it was read, and whether it came so soon after
// the key before it that no person typed it (where the console marks no
// paste, as a Windows console does not, a paste arrives as such a burst).
struct KeyPress {
    std::chrono::steady_clock::time_point read_at{};
    Key key;
    bool in_burst = false;
};

using Event = std::variant<KeyPress, Resize>;

// Reads and decodes the terminal's input. One reader per program, used by
// one thread (keys are decoded on that thread).
class EventReader {
public:
    explicit EventReader(platform::ConsoleHandle input = platform::console_input()) : input_(input) {}

    // The next key or resize, waiting up to `timeout` for one; nothing when
    // the time passes quietly. An error when the input cannot be read; when
    // it has ended, that is reported once and later calls only wait.
    Result<std::optional<Event>> poll_event(std::chrono::milliseconds timeout);

private:
    platform::ConsoleHandle input_;
    bool closed_ = false;
    KeyDecoder decoder_;
    KeyRecordDecoder record_decoder_; // where the console reports key records
    std::vector<Key> keys_;           // decoded, not yet handed out
    std::vector<bool> in_burst_;      // for each of keys_
    std::size_t next_key_ = 0;
    std::chrono::steady_clock::time_point keys_read_at_{}; // when keys_ came in
    TypingPace pace_;
    std::chrono::steady_clock::time_point last_byte_{};
};

} // namespace velto::term
