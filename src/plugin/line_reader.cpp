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

bool LineReader::skip_to_line_end()
{
    auto end = buffered_.find('\n');
    if (end == std::string::npos) {
        buffered_.clear();
        return false;
    }
    buffered_.erase(0, end + 1);
    skipping_ = false;
    return true;
}

void LineReader::discard_available(const ReadSome& read_some)
{
    bool mid_line = buffered_.empty() ? skipping_ : buffered_.back() != '\n';
    buffered_.clear();
    char chunk[8192];
    for (bool more = !ended_; more;) {
        platform::ReadResult r = read_some(chunk, sizeof chunk);
        switch (r.kind) {
        case platform::ReadResult::Kind::Data: mid_line = chunk[r.size - 1] != '\n'; break;
        case platform::ReadResult::Kind::End: ended_ = true; [[fallthrough]];
        default: more = false;
        }
    }
    skipping_ = mid_line;
}

LineReader::Outcome LineReader::read_line(const ReadSome& read_some)
{
    using Kind = Outcome::Kind;
    bool too_long = false;
    // Bytes at the front of buffered_ already known to hold no line feed, so
    // a long line arriving in many chunks is not scanned again from its start.
    std::size_t searched = 0;
    char chunk[8192];
    for (;;) {
        if (skipping_ && skip_to_line_end() && too_long) return outcome(Kind::TooLong);
        if (!skipping_) {
            auto end = buffered_.find('\n', searched);
            if (end != std::string::npos && end <= max_line_) {
                Outcome out = outcome(Kind::Line);
                out.line = buffered_.substr(0, end + 1);
                buffered_.erase(0, end + 1);
                return out;
            }
            if (end != std::string::npos || buffered_.size() > max_line_) {
                too_long = true;
                skipping_ = true;
                continue;
            }
        }
        if (ended_) {
            if (too_long) {
                skipping_ = false;
                return outcome(Kind::TooLong);
            }
            if (buffered_.empty()) return outcome(Kind::End);
            Outcome out = outcome(Kind::Line);
            out.line = std::move(buffered_);
            buffered_.clear();
            return out;
        }
        searched = buffered_.size();
        platform::ReadResult r = read_some(chunk, sizeof chunk);
        switch (r.kind) {
        case platform::ReadResult::Kind::Data: buffered_.append(chunk, r.size); break;
        case platform::ReadResult::Kind::End: ended_ = true; break;
        case platform::ReadResult::Kind::TimedOut: return outcome(too_long ? Kind::TooLong : Kind::TimedOut);
        case platform::ReadResult::Kind::Failed: {
            Outcome out = outcome(Kind::Failed);
            out.error = r.error;
            return out;
        }
        }
    }
}

} // namespace velto
