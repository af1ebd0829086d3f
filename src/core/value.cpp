#include "core/value.hpp"

#include "core/json_write.hpp"

#include <fmt/format.h>

namespace velto {

const Value* Value::find(std::string_view key) const
{
    for (const auto& [k, v] : as_object())
        if (k == key) return &v;
    return nullptr;
}

std::string Value::describe() const
{
    switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return fmt::format("boolean `{}`", as_bool());
    case Kind::Integer: return fmt::format("integer `{}`", as_integer());
    case Kind::Unsigned: return fmt::format("integer `{}`", as_unsigned());
    case Kind::Float: return fmt::format("floating point `{}`", format_f64(as_float()));
    case Kind::String: return fmt::format("string {}", json_quote(as_string()));
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    case Kind::DateTime: return "datetime";
    }
    return "value";
}

} // namespace velto
