/*
 * Implements the shared number and text formats. Every decimal output goes through append_fixed,
 * and the byte and rate formatters first pick a unit by threshold, then call it. Padding counts
 * code points while truncation counts bytes, so the two measure the same text differently.
 * bar_fill and format_span round with round_half_away, unlike the ties-to-even of append_fixed.
 */
#include "ui/format.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "term/text_width.hpp"

namespace velto::ui {
namespace {

std::size_t code_points(std::string_view text)
{
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string rate_text(double r, std::string_view gap)
{
    std::string out;
    // Example: 1,500,000 gives "1.5", the gap and "MB/s". 999.6 stays in the bytes branch and
    // rounds to "1000 B/s".
    if (r >= 1'000'000.0) {
        append_fixed(out, r / 1'000'000.0, 1);
        out += gap;
        out += "MB/s";
    } else if (r >= 1000.0) {
        append_fixed(out, r / 1000.0, 1);
        out += gap;
        out += "KB/s";
    } else {
        append_fixed(out, r, 0);
        out += gap;
        out += "B/s";
    }
    return out;
}

} // namespace

void append_fixed(std::string& out, double value, int decimals)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // to_chars with a precision rounds the exact binary value, ties to
    // even, as the C library's printf does; the largest double in fixed
    // notation takes 309 digits before the point.
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // result.ptr marks the end of the written characters; to_chars writes no terminating zero.
    out.append(buf, result.ptr);
}

std::string format_fixed(double value, int decimals)
{
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

std::string format_fixed_within(double value, int decimals, std::size_t chars)
{
    std::string out = format_fixed(value, decimals);
    if (out.size() <= chars) return out;
    char buf[32];
    // One decimal in scientific form needs at most 9 characters for any finite double (for example
    // "-1.8e+308"), well within the 32-byte buffer.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 1);
    return std::string(buf, result.ptr);
}

std::uint32_t bar_fill(std::uint32_t width, double fraction)
{
    if (!(fraction > 0.0)) return 0;
    if (fraction > 1.0) fraction = 1.0;
    // Example: width 10 at 0.25 gives 2.5, rounded away from zero to 3. The clamp above keeps the
    // result at most width.
    return static_cast<std::uint32_t>(round_half_away(width * fraction));
}

std::string format_bytes(std::uint64_t bytes)
{
    std::string out;
    // Example: 1536 bytes is exactly 1.5 KB with no decimals, which ties to even and reads "2 KB".
    if (bytes < 1024) {
        out = std::to_string(bytes);
        out += " B";
    } else if (bytes < 1'048'576) {
        append_fixed(out, static_cast<double>(bytes) / 1024.0, 0);
        out += " KB";
    } else if (bytes < 1'073'741'824) {
        append_fixed(out, static_cast<double>(bytes) / 1'048'576.0, 1);
        out += " MB";
    } else {
        append_fixed(out, static_cast<double>(bytes) / 1'073'741'824.0, 1);
        out += " GB";
    }
    return out;
}

std::string format_bytes_short(std::uint64_t bytes)
{
    std::string out;
    // Unlike format_bytes, the MB tier here shows no decimal.
    if (bytes >= 1'073'741'824) {
        append_fixed(out, static_cast<double>(bytes) / 1'073'741'824.0, 1);
        out += 'G';
    } else if (bytes >= 1'048'576) {
        append_fixed(out, static_cast<double>(bytes) / 1'048'576.0, 0);
        out += 'M';
    } else if (bytes >= 1024) {
        append_fixed(out, static_cast<double>(bytes) / 1024.0, 0);
        out += 'K';
    } else {
        out = std::to_string(bytes);
        out += 'B';
    }
    return out;
}

std::string format_rate(double bytes_per_sec) { return rate_text(bytes_per_sec, " "); }

std::string format_rate_compact(double bytes_per_sec) { return rate_text(bytes_per_sec, ""); }

std::string truncate_with_ellipsis(std::string_view text, std::size_t budget)
{
    return truncate_with_mark(text, budget, "...");
}

std::string truncate_with_mark(std::string_view text, std::size_t budget, std::string_view mark)
{
    // Example with budget 5 and mark "...": "abcdefgh" keeps 2 bytes and gives "ab...". With
    // budget 3 the mark does not fit, and the result is "abc".
    if (text.size() <= budget) return std::string(text);
    if (budget > mark.size()) {
        std::string out(term::cut_to_bytes(text, budget - mark.size()));
        out += mark;
        return out;
    }
    return std::string(term::cut_to_bytes(text, budget));
}

std::string pad_left(std::string_view text, std::size_t width)
{
    const std::size_t n = code_points(text);
    // Example: "é" (two bytes, one code point) padded to width 3 gets two spaces.
    std::string out(n < width ? width - n : 0, ' ');
    out += text;
    return out;
}

std::string pad_right(std::string_view text, std::size_t width)
{
    const std::size_t n = code_points(text);
    std::string out(text);
    if (n < width) out.append(width - n, ' ');
    return out;
}

} // namespace velto::ui

namespace velto::ui {

std::string format_span(std::chrono::milliseconds span)
{
    const double seconds = static_cast<double>(span.count()) / 1000.0;
    // Example: 99,500 ms is 99.5 s, which rounds to 100, so it falls through to minutes. 99.5 / 60
    // is about 1.66, which rounds to 2 and gives "2m".
    if (round_half_away(seconds) < 100) return std::to_string(round_half_away(seconds)) + "s";
    if (round_half_away(seconds / 60) < 100) return std::to_string(round_half_away(seconds / 60)) + "m";
    return std::to_string(round_half_away(seconds / 3600)) + "h";
}

} // namespace velto::ui
