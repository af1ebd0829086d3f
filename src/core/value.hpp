#pragma once
// A parsed document as a neutral tree, so TOML and JSON records share one
// strict reader (see record.hpp). Objects keep document order and duplicate
// keys: rejecting a duplicate is the record reader's job.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velto {

class Value;
using ValueArray = std::vector<Value>;
using ValueObject = std::vector<std::pair<std::string, Value>>;

// A TOML date, time or date-time, kept as its text: no record reads one.
struct DateTimeText {
    std::string text;
};

class Value {
public:
    enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object, DateTime };

    Value() = default;
    static Value null() { return Value(); }
    static Value boolean(bool b) { return Value(b); }
    static Value integer(std::int64_t i) { return Value(i); }
    // Only for JSON integers above the signed 64-bit range.
    static Value unsigned_integer(std::uint64_t u) { return Value(u); }
    static Value floating(double d) { return Value(d); }
    static Value string(std::string s) { return Value(std::move(s)); }
    static Value array(ValueArray a) { return Value(std::move(a)); }
    static Value object(ValueObject o) { return Value(std::move(o)); }
    static Value date_time(std::string text) { return Value(DateTimeText{std::move(text)}); }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(data_); }
    std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
    double as_float() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const ValueArray& as_array() const { return std::get<ValueArray>(data_); }
    ValueArray& as_array() { return std::get<ValueArray>(data_); }
    const ValueObject& as_object() const { return std::get<ValueObject>(data_); }
    ValueObject& as_object() { return std::get<ValueObject>(data_); }

    // First member with this key, or nullptr (objects only).
    const Value* find(std::string_view key) const;

    // How error messages name this value: "integer `5`", "floating point `1.5`",
    // "boolean `true`", "string \"x\"", "map", "sequence", "null".
    std::string describe() const;

    // The line of the document the value starts on, from 1; 0 when the
    // reader does not tell (JSON).
    std::uint32_t line() const { return line_; }
    void set_line(std::uint32_t line) { line_ = line; }

private:
    using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, ValueArray,
                              ValueObject, DateTimeText>;
    explicit Value(Data data) : data_(std::move(data)) {}
    Data data_;
    std::uint32_t line_ = 0;
};

// The short names, declared after Value so that Kind's enumerators do not
// shadow them.
using Array = ValueArray;
using Object = ValueObject;

} // namespace velto
