/*
 * Reads typed fields out of a Value and returns a Status whose error shows the found value's
 * describe() text and what was expected. A wrong Kind gives an "invalid type" error, while the
 * right Kind with an out-of-range number gives "invalid value". The unsigned readers share
 * read_unsigned, which widens Integer or Unsigned to uint64 and then checks the range for the
 * target width. Every reader returns before assigning out when it fails, so out is left unchanged
 * on error.
 */
#include "core/record.hpp"

#include <cmath>
#include <limits>

namespace velto {
namespace {

template <class U>
Status read_unsigned(const Value& v, U& out, std::string_view name)
{
    std::uint64_t wide = 0;
    if (v.kind() == Value::Kind::Integer) {
        // A negative integer has the right kind but is out of range, so -1 read as u32 is an
        // invalid value rather than an invalid type.
        if (v.as_integer() < 0) return invalid_value(v, name);
        wide = static_cast<std::uint64_t>(v.as_integer());
    } else if (v.kind() == Value::Kind::Unsigned) {
        wide = v.as_unsigned();
    } else {
        return invalid_type(v, name);
    }
    // Example: 70000 read as u16 exceeds 65535 and is reported as an invalid value.
    if (wide > std::numeric_limits<U>::max()) return invalid_value(v, name);
    out = static_cast<U>(wide);
    return {};
}

} // namespace

Error invalid_type(const Value& found, std::string_view expected)
{
    return Error("invalid type: " + found.describe() + ", expected " + std::string(expected));
}

Error invalid_value(const Value& found, std::string_view expected)
{
    return Error("invalid value: " + found.describe() + ", expected " + std::string(expected));
}

Status read_value(const Value& v, std::string& out)
{
    if (v.kind() != Value::Kind::String) return invalid_type(v, "a string");
    out = v.as_string();
    return {};
}

Status read_value(const Value& v, bool& out)
{
    if (v.kind() != Value::Kind::Bool) return invalid_type(v, "a boolean");
    out = v.as_bool();
    return {};
}

Status read_value(const Value& v, std::uint64_t& out) { return read_unsigned(v, out, "u64"); }
Status read_value(const Value& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }
Status read_value(const Value& v, std::uint16_t& out) { return read_unsigned(v, out, "u16"); }

Status read_value(const Value& v, std::int64_t& out)
{
    if (v.kind() == Value::Kind::Integer) {
        out = v.as_integer();
        return {};
    }
    // An Unsigned value is always treated as out of range for i64. parse_json produces Unsigned
    // only above INT64_MAX; smaller unsigned numbers arrive as Integer.
    if (v.kind() == Value::Kind::Unsigned) return invalid_value(v, "i64");
    return invalid_type(v, "i64");
}

Status read_value(const Value& v, double& out)
{
    switch (v.kind()) {
    case Value::Kind::Float: out = v.as_float(); return {};
    // Integers are accepted as doubles; above 2^53, the conversion can round to the nearest
    // representable double.
    case Value::Kind::Integer: out = static_cast<double>(v.as_integer()); return {};
    case Value::Kind::Unsigned: out = static_cast<double>(v.as_unsigned()); return {};
    default: return invalid_type(v, "f64");
    }
}

Status read_value(const Value& v, float& out)
{
    double wide = 0;
    switch (v.kind()) {
    case Value::Kind::Float: wide = v.as_float(); break;
    case Value::Kind::Integer: wide = static_cast<double>(v.as_integer()); break;
    case Value::Kind::Unsigned: wide = static_cast<double>(v.as_unsigned()); break;
    default: return invalid_type(v, "f32");
    }
    // Every kind is first widened to double and then narrowed, so 0.1 is stored as the nearest
    // float.
    out = static_cast<float>(wide);
    return {};
}

} // namespace velto
