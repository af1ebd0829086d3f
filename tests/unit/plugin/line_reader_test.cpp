#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "plugin/line_reader.hpp"

namespace velto {
namespace {

using OutcomeKind = LineReader::Outcome::Kind;

// Hands out scripted chunks; "" stands for a time-out, "<end>" for the end
// of the stream, "<error>" for a failed read.
class ScriptedSource {
public:
    explicit ScriptedSource(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}

    platform::ReadResult operator()(char* buffer, std::size_t capacity)
    {
        platform::ReadResult r;
        if (chunks_.empty() || chunks_.front().empty()) {
            if (!chunks_.empty()) chunks_.pop_front();
            r.kind = platform::ReadResult::Kind::TimedOut;
            return r;
        }
        std::string& next = chunks_.front();
        if (next == "<end>") {
            r.kind = platform::ReadResult::Kind::End;
            return r;
        }
        if (next == "<error>") {
            chunks_.pop_front();
            r.kind = platform::ReadResult::Kind::Failed;
            r.error = EIO;
            return r;
        }
        r.kind = platform::ReadResult::Kind::Data;
        r.size = std::min(capacity, next.size());
        std::memcpy(buffer, next.data(), r.size);
        next.erase(0, r.size);
        if (next.empty()) chunks_.pop_front();
        return r;
    }

private:
    std::deque<std::string> chunks_;
};

std::vector<std::string> read_all(std::size_t cap, std::deque<std::string> chunks, int reads)
{
    LineReader reader(cap);
    ScriptedSource source(std::move(chunks));
    LineReader::ReadSome read_some = [&](char* b, std::size_t n) { return source(b, n); };
    std::vector<std::string> out;
    for (int i = 0; i < reads; ++i) {
        auto o = reader.read_line(read_some);
        switch (o.kind) {
        case OutcomeKind::Line: out.push_back("line:" + o.line); break;
        case OutcomeKind::End: out.push_back("end"); break;
        case OutcomeKind::TimedOut: out.push_back("timeout"); break;
        case OutcomeKind::TooLong: out.push_back("too long"); break;
        case OutcomeKind::Flooded: out.push_back("flooded"); break;
        case OutcomeKind::Failed: out.push_back("failed:" + std::to_string(o.error)); break;
        }
    }
    return out;
}

TEST(ReplyLineReader, SplitsBuffersAndCapsLines)
{
    using V = std::vector<std::string>;
    // Two lines in one read; the second waits in the buffer.
    EXPECT_EQ(read_all(64, {"a\nb\n", "<end>"}, 3), (V{"line:a\n", "line:b\n", "end"}));
    // A line split over reads, with a time-out in the middle.
    EXPECT_EQ(read_all(64, {"{\"st", "", "atus\"}\r\n"}, 2), (V{"timeout", "line:{\"status\"}\r\n"}));
    // A partial line at the end of the stream is the line.
    EXPECT_EQ(read_all(64, {"abc", "<end>"}, 3), (V{"line:abc", "end", "end"}));
    // Exactly at the cap is fine; one byte more is not.
    EXPECT_EQ(read_all(4, {"1234\n12345\nok\n"}, 2), (V{"line:1234\n", "too long"}));
    EXPECT_EQ(read_all(4, {"12345\nok\n"}, 2), (V{"too long", "line:ok\n"}));
    // The rest of an oversized line is skipped at the next read, even when
    // the deadline cut the skipping short (the line is told over the cap at
    // once, so the time-out meets the skipping read).
    EXPECT_EQ(read_all(4, {"123456", "", "789", "0\nok\n"}, 3), (V{"too long", "timeout", "line:ok\n"}));
    EXPECT_EQ(read_all(4, {"123456", "<end>"}, 2), (V{"too long", "end"}));
    EXPECT_EQ(read_all(64, {"<error>", "x\n"}, 2), (V{"failed:" + std::to_string(EIO), "line:x\n"}));
}

// A line over the cap is told as soon as the cap is passed; one that runs on
// past four times the cap has no end worth waiting for.
TEST(ReplyLineReader, ALineWithoutEndIsAFlood)
{
    using V = std::vector<std::string>;
    const std::string ten(10, 'f');
    EXPECT_EQ(read_all(4, {"123456", ten, "x\nok\n"}, 2), (V{"too long", "line:ok\n"}));
    EXPECT_EQ(read_all(4, {"123456", ten, ten, "x\nok\n"}, 2), (V{"too long", "flooded"}));

    // Unasked output is dropped before a request, up to the same allowance.
    for (const auto& [chunks, drained] : std::vector<std::pair<std::deque<std::string>, bool>>{
             {{"{}\n{}\n", ""}, true}, {{ten, ten, "\n", ""}, false}, {{ten, "\nok"}, true}}) {
        LineReader reader(4);
        ScriptedSource source(chunks);
        EXPECT_EQ(reader.discard_available([&](char* b, std::size_t n) { return source(b, n); }), drained);
    }
}

} // namespace
} // namespace velto
