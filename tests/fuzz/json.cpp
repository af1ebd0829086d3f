// The strict JSON reader every outside document goes through (plugin
// replies, the hardware-monitor tree, the release answer, the page's
// records): any input either reads or fails cleanly, and what reads is
// written back by the exact writer and reads back equal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "fuzz_check.hpp"

namespace {

using velto::Value;

void write(velto::JsonWriter& out, const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Null: out.null(); break;
    case Value::Kind::Bool: out.boolean(v.as_bool()); break;
    case Value::Kind::Integer: out.integer(v.as_integer()); break;
    case Value::Kind::Unsigned: out.unsigned_integer(v.as_unsigned()); break;
    case Value::Kind::Float: out.number(v.as_float()); break;
    case Value::Kind::String: out.string(v.as_string()); break;
    case Value::Kind::Array:
        out.begin_array();
        for (const Value& element : v.as_array()) write(out, element);
        out.end_array();
        break;
    case Value::Kind::Object:
        out.begin_object();
        for (const auto& [key, member] : v.as_object()) {
            out.key(key);
            write(out, member);
        }
        out.end_object();
        break;
    case Value::Kind::DateTime: FUZZ_CHECK(false && "JSON has no dates");
    }
}

bool same(const Value& a, const Value& b)
{
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Integer: return a.as_integer() == b.as_integer();
    case Value::Kind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case Value::Kind::Float: return a.as_float() == b.as_float();
    case Value::Kind::String: return a.as_string() == b.as_string();
    case Value::Kind::Array: {
        const auto &x = a.as_array(), &y = b.as_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    case Value::Kind::Object: {
        const auto &x = a.as_object(), &y = b.as_object();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].first != y[i].first || !same(x[i].second, y[i].second)) return false;
        return true;
    }
    case Value::Kind::DateTime: return false;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto parsed = velto::parse_json(velto::fuzz::as_text(data, size));
    if (!parsed) return 0;
    velto::JsonWriter out;
    write(out, *parsed);
    auto again = velto::parse_json(out.text());
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(same(*parsed, *again));
    return 0;
}
