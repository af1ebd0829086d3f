/*
 * Turns console input into events on one thread. Keys decoded earlier are handed out one per call
 * before anything else is looked at. Only when none are queued does the reader check, in order,
 * for a closing console, a resize, an expired partial sequence, and then wait for input. Bytes go
 * through the byte decoder and key records through the record decoder; both append to keys_, and
 * in_burst_ is kept the same length.
 */
#include "term/events.hpp"

namespace velto::term {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

Result<std::optional<Event>> EventReader::poll_event(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    bool waited = false;
    for (;;) {
        if (next_key_ < keys_.size()) {
            const KeyPress press{keys_read_at_, keys_[next_key_], in_burst_[next_key_]};
            // The queues are cleared only once the last queued key has been taken.
            if (++next_key_ == keys_.size()) {
                keys_.clear();
                in_burst_.clear();
                next_key_ = 0;
            }
            return std::optional<Event>(press);
        }
        // The program is ending: its input thread looks at why.
        if (platform::console_closing()) return std::optional<Event>();
        if (platform::take_console_resize()) {
            auto size = terminal_size();
            if (!size) return std::move(size).error();
            return std::optional<Event>(Resize{*size});
        }
        const auto now = Clock::now();
        // The decoder asks for a quiet-time limit while it holds an unfinished escape or a paste.
        // Once that long has passed since the last byte, expire settles what it holds (a lone ESC
        // becomes Esc), and the loop hands out any keys it made.
        const std::optional<std::chrono::milliseconds> quiet_limit = decoder_.expire_after();
        const auto expiry = last_byte_ + quiet_limit.value_or(std::chrono::milliseconds(0));
        if (quiet_limit && now >= expiry) {
            keys_read_at_ = last_byte_;
            decoder_.expire(keys_);
            in_burst_.resize(keys_.size(), false);
            continue;
        }
        // The deadline is checked only after one wait, so even a zero timeout reads whatever input
        // is ready once.
        if (waited && now >= deadline) return std::optional<Event>();

        auto wait = deadline - now;
        // The wait also stops at the expiry, so a held escape is settled on time even when no more
        // input comes.
        if (quiet_limit && expiry - now < wait) wait = expiry - now;
        char bytes[4096];
        platform::ConsoleWait got =
            platform::wait_console_input(closed_ ? platform::ConsoleHandle() : input_, bytes, wait);
        waited = true;
        if (got.input_gone) closed_ = true;
        if (!got.failure) return std::move(got.failure).error();
        const auto read_at = Clock::now();
        if (got.bytes > 0) {
            last_byte_ = read_at;
            keys_read_at_ = read_at;
            decoder_.feed({bytes, got.bytes}, keys_);
            // Keys decoded from bytes are never marked as part of a burst.
            in_burst_.resize(keys_.size(), false);
        }
        if (!got.keys.empty()) {
            // Records read together arrived together: every key after the
            // first of them is part of a burst.
            keys_read_at_ = read_at;
            for (const platform::ConsoleKeyRecord& record : got.keys) {
                const std::size_t before = keys_.size();
                record_decoder_.feed(record, keys_);
                for (std::size_t i = before; i < keys_.size(); ++i) in_burst_.push_back(pace_.in_burst(read_at));
            }
        }
    }
}

} // namespace velto::term
