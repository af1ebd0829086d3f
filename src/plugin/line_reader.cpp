/*
 * Splits a plugin's output into reply lines through a read function the caller supplies. read_line
 * adds chunks to buffered_ until it finds a line feed within max_line_. Skip mode (skipping_,
 * skipped_) lets an over-long or cut line be dropped across several calls, up to
 * flood_allowance(). discard_available empties what is waiting and leaves skip mode on when it
 * stopped mid-line, so the next read_line first skips to that line's end. Once ended_ is set, no
 * more reads are made.
 */
#include "plugin/line_reader.hpp"

namespace velto {
namespace {

LineReader::Outcome outcome(LineReader::Outcome::Kind kind)
{
    LineReader::Outcome out;
    out.kind = kind;
    return out;
}

} // namespace

// With no line feed buffered, the whole buffer counts toward skipped_ and is dropped, so the
// caller must read more. Finding one ends skip mode and leaves the bytes after it as the start of
// the next line.
bool LineReader::skip_to_line_end()
{
    auto end = buffered_.find('\n');
    if (end == std::string::npos) {
        skipped_ += buffered_.size();
        buffered_.clear();
        return false;
    }
    buffered_.erase(0, end + 1);
    skipping_ = false;
    skipped_ = 0;
    return true;
}

bool LineReader::discard_available(const ReadSome& read_some)
{
    // Tracks whether the drop cuts a line. With nothing buffered, the earlier skip state carries
    // over; otherwise it is set by the last buffered byte. Each Data chunk then updates it from
    // its own last byte.
    bool mid_line = buffered_.empty() ? skipping_ : buffered_.back() != '\n';
    std::size_t dropped = buffered_.size();
    buffered_.clear();
    char chunk[kChunk];
    for (bool more = !ended_; more;) {
        // Checked before each read, so up to one chunk more than the allowance may be dropped
        // before it stops.
        if (dropped > flood_allowance()) {
            skipping_ = mid_line;
            return false;
        }
        platform::ReadResult r = read_some(chunk, sizeof chunk);
        switch (r.kind) {
        case platform::ReadResult::Kind::Data:
            mid_line = chunk[r.size - 1] != '\n';
            dropped += r.size;
            break;
        case platform::ReadResult::Kind::End: ended_ = true; [[fallthrough]];
        default: more = false;
        }
    }
    skipping_ = mid_line;
    // The bytes of a cut line count toward the same allowance that read_line checks while
    // skipping; a clean stop resets the count.
    skipped_ = mid_line ? skipped_ + dropped : 0;
    return true;
}

LineReader::Outcome LineReader::read_line(const ReadSome& read_some)
{
    using Kind = Outcome::Kind;
    // Bytes at the front of buffered_ already known to hold no line feed, so
    // a long line arriving in many chunks is not scanned again from its start.
    std::size_t searched = 0;
    char chunk[kChunk];
    for (;;) {
        // While skipping, a line with no line feed yet that has passed the allowance is given up
        // as a flood; otherwise the loop reads more.
        if (skipping_ && !skip_to_line_end() && skipped_ > flood_allowance()) return outcome(Kind::Flooded);
        if (!skipping_) {
            auto end = buffered_.find('\n', searched);
            // A line feed at index end gives end + 1 bytes, so a cap of 4 accepts "abcd\n".
            if (end != std::string::npos && end <= max_line_) {
                Outcome out = outcome(Kind::Line);
                out.line = buffered_.substr(0, end + 1);
                buffered_.erase(0, end + 1);
                return out;
            }
            // Told at once: reading on to the line's end could take as long
            // as a plugin cares to write.
            if (end != std::string::npos || buffered_.size() > max_line_) {
                skipping_ = true;
                skip_to_line_end();
                return outcome(Kind::TooLong);
            }
        }
        // Bytes left at the end of the stream come back as a last line without a line feed; the
        // next call returns End.
        if (ended_) {
            if (buffered_.empty()) return outcome(Kind::End);
            Outcome out = outcome(Kind::Line);
            out.line = std::move(buffered_);
            buffered_.clear();
            return out;
        }
        // Everything buffered has been searched, so the next find starts at the new chunk.
        searched = buffered_.size();
        platform::ReadResult r = read_some(chunk, sizeof chunk);
        switch (r.kind) {
        case platform::ReadResult::Kind::Data: buffered_.append(chunk, r.size); break;
        case platform::ReadResult::Kind::End: ended_ = true; break;
        case platform::ReadResult::Kind::TimedOut: return outcome(Kind::TimedOut);
        case platform::ReadResult::Kind::Failed: {
            Outcome out = outcome(Kind::Failed);
            out.error = r.error;
            return out;
        }
        }
    }
}

} // namespace velto
