/*
 * Produces compact JSON text. format_shortest gets the shortest round-trip digits of a float or
 * double from std::to_chars and lays them out in plain or exponent form. append_json_string
 * escapes a string literal, copying runs that need no escape in one append. JsonWriter appends
 * everything to one string, and before_value decides where commas go. It uses one has_member_ flag
 * per open container, and after_key_ lets the value that follows a key skip the comma step that
 * key() already took. Callers must balance begin/end calls and follow each key with exactly one
 * value.
 */
#include "core/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace velto {
namespace {

// Lays out the shortest digits the way the common shortest-float printers do:
// plain notation while the decimal exponent stays within `plain_limit` digits
// (and above 1e-5), an exponent otherwise.
template <class F>
std::string format_shortest(F value, int plain_limit)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    std::string out;
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    // The sign is written before this check, so -0.0 gives "-0.0".
    if (value == 0) return out + "0.0";

    // Shortest round-trip digits in scientific form: d[.ddd]e±x
    char buffer[64];
    // Scientific format with no precision gives the shortest digits that read back to the same
    // value, for example "1.25e+01". 64 bytes is far more than any float or double needs in this
    // form.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    const auto e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    // For "1.25e+01", digits is "125" and exponent is 1.
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int kk = exponent + 1; // 10^(kk-1) <= value < 10^kk

    // Example: 50.0 gives "5e+01", so digits is "5", length is 1 and kk is 2. The result is "5",
    // one padding '0' and ".0", giving "50.0".
    if (length <= kk && kk <= plain_limit) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (0 < kk && kk <= plain_limit) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

} // namespace

// The float limit is 13, so a float of 1e13 (kk 14) is written as "1e13". The double limit is 16,
// so the same value as a double is written as "10000000000000.0".
std::string format_f32(float value) { return format_shortest(value, 13); }
std::string format_f64(double value) { return format_shortest(value, 16); }

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs of characters that need no escape go in whole: a snapshot's text
    // is nearly all such runs, and a character at a time was most of its cost.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes 0x80 and above pass through unchanged, so UTF-8 sequences are copied as they are.
        // Only control bytes, the quote and the backslash are escaped.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // The pending run before this byte is flushed first so that output order is kept.
        out.append(text, run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    // This flushes the final run; text that needs no escapes is copied here in a single append.
    out.append(text, run_start, text.size() - run_start);
    out += '"';
}

std::string json_quote(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

void JsonWriter::before_value()
{
    // A value right after a key takes no comma, because key() has already written one if needed
    // and set the container's flag.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // At top level there is no container, so no comma is ever written between top-level values.
    if (!has_member_.empty()) {
        // Example: for [1,2], the first value sees false and writes no comma but sets the flag, so
        // the second value writes ','.
        if (has_member_.back()) out_ += ',';
        has_member_.back() = true;
    }
}

JsonWriter& JsonWriter::begin_object()
{
    before_value();
    out_ += '{';
    has_member_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    // No before_value here, because a closing bracket never takes a comma.
    out_ += '}';
    has_member_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    before_value();
    out_ += '[';
    has_member_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    out_ += ']';
    has_member_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    before_value();
    append_json_string(out_, name);
    out_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text)
{
    before_value();
    append_json_string(out_, text);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b)
{
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null()
{
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t i)
{
    before_value();
    out_ += std::to_string(i);
    return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t u)
{
    before_value();
    out_ += std::to_string(u);
    return *this;
}

JsonWriter& JsonWriter::number(float f)
{
    before_value();
    // A non-finite value is written as null, since format_f32 would produce NaN or inf text that
    // is not JSON.
    out_ += std::isfinite(f) ? format_f32(f) : "null";
    return *this;
}

JsonWriter& JsonWriter::number(double d)
{
    before_value();
    out_ += std::isfinite(d) ? format_f64(d) : "null";
    return *this;
}

JsonWriter& JsonWriter::number(std::optional<float> f)
{
    if (!f) return null();
    return number(*f);
}

JsonWriter& JsonWriter::raw(std::string_view json)
{
    // The text is appended as given, so the caller must pass exactly one complete JSON value.
    before_value();
    out_ += json;
    return *this;
}

} // namespace velto
