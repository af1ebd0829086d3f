#pragma once
// Strict reading of records from a Value tree (TOML or JSON).
//
// A record is read by key from a table/object or, when allowed, by position
// from an array in declaration order. Unknown keys are skipped, missing keys
// keep the value the record started with (its default), required keys must be
// present, a key given twice and a value of the wrong type are errors, and the
// first error fails the whole read. Messages follow one vocabulary:
//   invalid type: <found>, expected <what>
//   invalid value: <found>, expected <what>
//   missing field `<key>`
//   duplicate field `<key>`
//   invalid length <n>, expected <record> with <N> elements

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/value.hpp"

namespace velto {

Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);

// Readers of single values; each names what it expected in its errors.
Status read_value(const Value& v, std::string& out);   // "a string"
Status read_value(const Value& v, bool& out);          // "a boolean"
Status read_value(const Value& v, std::uint64_t& out); // "u64"
Status read_value(const Value& v, std::uint32_t& out); // "u32"
Status read_value(const Value& v, std::uint16_t& out); // "u16"
Status read_value(const Value& v, std::int64_t& out);  // "i64"
Status read_value(const Value& v, double& out);        // "f64"; integers are converted
Status read_value(const Value& v, float& out);         // "f32"; integers are converted

// A list: an array whose every element reads as T.
template <class T>
Status read_value(const Value& v, std::vector<T>& out)
{
    if (v.kind() != Value::Kind::Array) return invalid_type(v, "a sequence");
    std::vector<T> items;
    items.reserve(v.as_array().size());
    for (const Value& element : v.as_array()) {
        T item{};
        if (Status s = read_value(element, item); !s) return s;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

// An optional value: null (JSON) reads as absent.
template <class T>
Status read_value(const Value& v, std::optional<T>& out)
{
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T item{};
    if (Status s = read_value(v, item); !s) return s;
    out = std::move(item);
    return {};
}

// Describes how one record type is read. Build it once (a function-local
// static) and call read() for every document.
template <class R>
class RecordSchema {
public:
    using FieldReader = std::function<Status(const Value&, R&)>;

    // `record_text` names the record in type errors, e.g. "struct GeneralConfig".
    explicit RecordSchema(std::string record_text, bool allow_array_form = true)
        : record_text_(std::move(record_text)), allow_array_form_(allow_array_form)
    {}

    template <class F>
    RecordSchema& field(std::string key, F R::*member, bool required = false)
    {
        fields_.push_back(
            {std::move(key), required, [member](const Value& v, R& r) { return read_value(v, r.*member); }});
        return *this;
    }

    RecordSchema& custom(std::string key, FieldReader reader, bool required = false)
    {
        fields_.push_back({std::move(key), required, std::move(reader)});
        return *this;
    }

    // JSON's positional form: more elements than keys is an error (TOML ignores them).
    RecordSchema& reject_extra_elements()
    {
        reject_extra_elements_ = true;
        return *this;
    }

    // A value that fails to read gets the context "key `<key>` at line <n>"
    // over its error, when the document told its line; only the innermost
    // key is named.
    RecordSchema& name_keys_in_errors()
    {
        name_keys_ = true;
        return *this;
    }

    const std::string& record_text() const { return record_text_; }

    // Reads `v` over `record`, which holds the defaults on entry. On error
    // `record` may be partly written; callers discard it.
    Status read(const Value& v, R& record) const
    {
        if (v.kind() == Value::Kind::Object) return read_object(v.as_object(), record);
        if (allow_array_form_ && v.kind() == Value::Kind::Array) return read_array(v.as_array(), record);
        return invalid_type(v, record_text_);
    }

private:
    static constexpr std::string_view kKeyContext = "key `";

    struct Field {
        std::string key;
        bool required;
        FieldReader reader;
    };

    Status read_object(const Object& members, R& record) const
    {
        std::vector<bool> seen(fields_.size(), false);
        for (const auto& [key, value] : members) {
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                if (fields_[i].key != key) continue;
                if (seen[i]) return Error("duplicate field `" + key + "`");
                seen[i] = true;
                if (Status s = fields_[i].reader(value, record); !s) {
                    if (!name_keys_ || value.line() == 0 || s.error().message().starts_with(kKeyContext)) return s;
                    std::string where = std::string(kKeyContext) + key + "` at line " + std::to_string(value.line());
                    return std::move(s).context(std::move(where));
                }
                break;
            }
        }
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].required && !seen[i]) return Error("missing field `" + fields_[i].key + "`");
        return {};
    }

    Status read_array(const Array& elements, R& record) const
    {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (i < elements.size()) {
                if (Status s = fields_[i].reader(elements[i], record); !s) return s;
            } else if (fields_[i].required) {
                return Error("invalid length " + std::to_string(elements.size()) + ", expected " + record_text_ +
                             " with " + std::to_string(fields_.size()) + " elements");
            }
        }
        if (reject_extra_elements_ && elements.size() > fields_.size())
            return Error("trailing characters: " + std::to_string(elements.size()) + " elements, expected " +
                         record_text_ + " with " + std::to_string(fields_.size()) + " elements");
        return {};
    }

    std::string record_text_;
    bool allow_array_form_;
    bool reject_extra_elements_ = false;
    bool name_keys_ = false;
    std::vector<Field> fields_;
};

} // namespace velto
