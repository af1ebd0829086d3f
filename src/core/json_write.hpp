#pragma once
// Exact compact JSON output: keys in the order written, RFC 8259 escapes with
// lower-case hex, floats in their shortest round-trip form for their width.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Shortest decimal text that reads back to the same value at this width.
// Plain notation keeps one digit after the point ("0.0", "50.0", "12.5");
// very large or small magnitudes use an exponent ("1e20", "1.5e-7").
// Non-finite values give "NaN", "inf" or "-inf" (never valid JSON).
std::string format_f32(float value);
std::string format_f64(double value);

// Appends `text` (valid UTF-8) as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);
std::string json_quote(std::string_view text);

// Streaming writer; the caller keeps begin/end balanced.
class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& string(std::string_view text);
    JsonWriter& boolean(bool b);
    JsonWriter& null();
    JsonWriter& integer(std::int64_t i);
    JsonWriter& unsigned_integer(std::uint64_t u);
    JsonWriter& number(float f);  // null when not finite
    JsonWriter& number(double d); // null when not finite
    JsonWriter& number(std::optional<float> f);
    // Inserts already-serialized JSON as one value.
    JsonWriter& raw(std::string_view json);

    // Convenience for `key(name).value`.
    template <class T>
    JsonWriter& field(std::string_view name, const T& value)
    {
        key(name);
        return write_value(value);
    }

    // Room for `bytes` of text, so a large text is written without being moved as it grows.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    JsonWriter& write_value(std::string_view v) { return string(v); }
    JsonWriter& write_value(const std::string& v) { return string(v); }
    JsonWriter& write_value(const char* v) { return string(v); }
    JsonWriter& write_value(bool v) { return boolean(v); }
    JsonWriter& write_value(float v) { return number(v); }
    JsonWriter& write_value(double v) { return number(v); }
    JsonWriter& write_value(std::optional<float> v) { return number(v); }
    JsonWriter& write_value(std::int64_t v) { return integer(v); }
    JsonWriter& write_value(std::int32_t v) { return integer(v); }
    JsonWriter& write_value(std::uint64_t v) { return unsigned_integer(v); }
    JsonWriter& write_value(std::uint32_t v) { return unsigned_integer(v); }
    JsonWriter& write_value(std::uint16_t v) { return unsigned_integer(v); }

    void before_value();

    std::string out_;
    // One entry per open container: whether a member was written yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

} // namespace velto
