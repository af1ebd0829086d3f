#pragma once
// Reads one reply line at a time from a plugin's output, with a cap on the
// line's length so a plugin cannot make the host buffer without bound.
// Bytes after a line stay buffered for the next read.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/process.hpp"

namespace velto {

inline constexpr std::size_t kMaxReplyLine = std::size_t{1024} * 1024;

class LineReader {
public:
    struct Outcome {
        enum class Kind {
            Line,     // `line` holds the bytes up to and including "\n", or up to the end of the stream
            End,      // the stream ended before any byte of a line
            TimedOut, // the source's deadline passed first; bytes read so far stay buffered
            TooLong,  // the line outgrew the cap, told at once; its rest is skipped at the next read
            Flooded,  // the line being skipped ran past kFloodAllowance: no end to wait for
            Failed,   // `error` holds the errno
        };
        Kind kind = Kind::Failed;
        std::string line;
        int error = 0;
    };

    // Reads some bytes before the caller's deadline.
    using ReadSome = std::function<platform::ReadResult(char* buffer, std::size_t capacity)>;

    explicit LineReader(std::size_t max_line = kMaxReplyLine) : max_line_(max_line) {}

    Outcome read_line(const ReadSome& read_some);

    // Drops what is buffered and every byte `read_some` gives until it times
    // out (give it a deadline that has passed for "what is there now") or
    // the stream ends. Called before a request is sent, all of that was
    // written before the plugin saw the request: late or surplus answers to
    // earlier requests, never the answer to the coming one. A line cut in two
    // by the drop is skipped to its end at the next read. False when more
    // than kFloodAllowance was waiting: it stops there, as no plugin that
    // answers line by line writes that much unasked.
    bool discard_available(const ReadSome& read_some);

    // What may be read and dropped beyond a reply: the rest of a line over
    // the cap, or late answers, up to four times the cap.
    std::size_t flood_allowance() const { return 4 * max_line_; }

private:
    // A pipe's whole buffer per read, so a long line costs few reads.
    static constexpr std::size_t kChunk = std::size_t{64} * 1024;

    // Drops bytes up to and including the next line feed; true when found.
    bool skip_to_line_end();

    std::size_t max_line_;
    std::string buffered_;
    bool skipping_ = false;
    std::size_t skipped_ = 0; // of the line being skipped
    bool ended_ = false;
};

} // namespace velto
