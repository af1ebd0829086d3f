// A plugin's output as the host reads it: the line reader over chunks of
// any size (with drops of what came before a poll), and each line read as
// a poll reply. Every line comes out whole, in order, within the cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/unicode.hpp"
#include "fuzz_check.hpp"
#include "plugin/line_reader.hpp"
#include "plugin/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    // The first two bytes shape the reads: chunk sizes and when a poll starts.
    const unsigned chunk_seed = data[0];
    const unsigned drop_every = data[1] % 8;
    const std::string_view stream = velto::fuzz::as_text(data + 2, size - 2);

    constexpr std::size_t kMaxLine = 64; // small, so long lines are common
    velto::LineReader reader(kMaxLine);
    std::size_t offset = 0;
    unsigned reads = 0;
    auto read_some = [&](char* buffer, std::size_t capacity) {
        velto::platform::ReadResult r;
        if (offset == stream.size()) {
            r.kind = velto::platform::ReadResult::Kind::End;
            return r;
        }
        if (++reads % 7 == chunk_seed % 7) { // nothing more this time round
            r.kind = velto::platform::ReadResult::Kind::TimedOut;
            return r;
        }
        const std::size_t n = std::min({capacity, stream.size() - offset, std::size_t(1 + (chunk_seed + reads) % 97)});
        std::copy_n(stream.data() + offset, n, buffer);
        offset += n;
        r.kind = velto::platform::ReadResult::Kind::Data;
        r.size = n;
        return r;
    };

    std::size_t found_up_to = 0;
    for (unsigned round = 0; round < 4 * stream.size() + 8; ++round) {
        if (drop_every && round % drop_every == 0) reader.discard_available(read_some);
        auto out = reader.read_line(read_some);
        if (out.kind == velto::LineReader::Outcome::Kind::End) break;
        if (out.kind != velto::LineReader::Outcome::Kind::Line) continue;
        FUZZ_CHECK(!out.line.empty());
        FUZZ_CHECK(out.line.size() <= kMaxLine + 1);
        FUZZ_CHECK(out.line.find('\n') == std::string::npos || out.line.find('\n') == out.line.size() - 1);
        const std::size_t at = stream.find(out.line, found_up_to);
        FUZZ_CHECK(at != std::string_view::npos);
        found_up_to = at + out.line.size();
        if (velto::is_valid_utf8(out.line)) (void)velto::parse_poll_response(velto::trim_white_space(out.line));
    }
    // The whole stream as one reply, as a probe would read a short answer.
    (void)velto::parse_poll_response(stream);
    return 0;
}
