#pragma once
// Number and text formats shared by the terminal views.
//
// Fixed decimals are the nearest decimal value of the number as stored, an
// exact half going to the even neighbour (0.25 -> "0.2", 2.5 -> "2"). Bars
// round the other way, halves away from zero (round_half_away).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/rounding.hpp"

namespace velto::ui {

// In place of the CPU load while there is no sample of it yet.
inline constexpr std::string_view kNoSampleYet = "Waiting...";

// `value` in fixed notation with `decimals` decimals. NaN reads "NaN",
// infinities "inf" and "-inf".
std::string format_fixed(double value, int decimals);
void append_fixed(std::string& out, double value, int decimals);

// The same when it takes at most `chars` characters (at least 9); else the
// number with one decimal and an exponent, "1.0e+308", so a number from
// outside never takes more room than its item has.
std::string format_fixed_within(double value, int decimals, std::size_t chars);

using velto::round_half_away;

// Cells of a bar `width` cells long filled to `fraction` (clamped to 0..1,
// NaN counting as 0): the nearest integer, halves away from zero.
std::uint32_t bar_fill(std::uint32_t width, double fraction);

// Steps of 1024: "1023 B", "2 KB", "5.2 MB", "1.5 GB".
std::string format_bytes(std::uint64_t bytes);
// The watchlist's short form: "512B", "2K", "5M", "1.5G".
std::string format_bytes_short(std::uint64_t bytes);

// A span of time as a chart's footer gives it, rounded: "45s" below 100
// seconds, "12m" below 100 minutes, else "3h".
std::string format_span(std::chrono::milliseconds span);

// Bytes per second in steps of 1000: "999 B/s", "1.0 KB/s", "1.5 MB/s".
std::string format_rate(double bytes_per_sec);
// The same without the blank: "999B/s", "1.0KB/s", "1.5MB/s".
std::string format_rate_compact(double bytes_per_sec);

// The text when it has at most `budget` bytes; else, for a budget above 3,
// its first budget - 3 bytes and "..."; else its first `budget` bytes.
// Cuts fall on character boundaries (never inside a multi-byte character),
// so a cut text may be shorter than the budget.
std::string truncate_with_ellipsis(std::string_view text, std::size_t budget);
// The same rule with another mark of the cut (the watchlist's "..").
std::string truncate_with_mark(std::string_view text, std::size_t budget, std::string_view mark);

// Spaces on the left up to `width` characters (code points, not bytes),
// like "{:>7}"; a longer text stays as it is.
std::string pad_left(std::string_view text, std::size_t width);
// Spaces on the right up to `width` characters.
std::string pad_right(std::string_view text, std::size_t width);

} // namespace velto::ui
