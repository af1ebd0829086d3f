/*
 * Parses JSON text into a Value tree through the library's event interface instead of its own
 * document type. parse_json rejects a leading byte-order mark or any NUL byte, then runs a strict
 * parse that feeds a TreeBuilder. The builder keeps a stack of containers still open and a stack
 * of keys still waiting for their values. Each scalar or finished container is attached to the
 * container on top of the stack, or becomes the root when the stack is empty. The first error
 * message is kept, any false return stops the parse, and finish() then hands back either that
 * error or the root.
 */
#include "core/json_read.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velto {
namespace {

// Builds the Value tree from parser events; a stack of open containers keeps
// recursion out of our side, and the depth cap keeps it out of the parser's.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(std::size_t depth_limit) : depth_limit_(depth_limit) {}

    bool null() override { return add(Value::null()); }
    bool boolean(bool b) override { return add(Value::boolean(b)); }
    bool number_integer(number_integer_t i) override { return add(Value::integer(i)); }
    bool number_unsigned(number_unsigned_t u) override
    {
        // Unsigned numbers that fit in int64 become Integer, so 5 has the same Kind however the
        // parser reports it. Only values above INT64_MAX, such as 9223372036854775808, become
        // Unsigned.
        if (u <= static_cast<number_unsigned_t>(INT64_MAX)) return add(Value::integer(static_cast<std::int64_t>(u)));
        return add(Value::unsigned_integer(u));
    }
    bool number_float(number_float_t d, const string_t&) override { return add(Value::floating(d)); }
    bool string(string_t& s) override { return add(Value::string(std::move(s))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Value::object({})); }
    bool key(string_t& k) override
    {
        // Keys form a stack because a nested container's keys arrive before the outer value is
        // complete. For {"a":{"b":1}}, "b" is popped when 1 is added, and "a" is popped when the
        // inner object closes.
        pending_keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::array({})); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        // Only the text after a leading "[...] " tag is kept; a message that does not start with
        // '[' or has no "] " is kept whole.
        std::string text = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (auto at = text.find("] "); !text.empty() && text.front() == '[' && at != std::string::npos)
            text.erase(0, at + 2);
        return fail(std::move(text));
    }

    Result<Value> finish()
    {
        // An error takes precedence over whatever partial root was built before it.
        if (error_) return Error(std::move(*error_));
        return std::move(root_);
    }

private:
    bool fail(std::string message)
    {
        // Only the first message is kept, so a later failure cannot replace the cause that stopped
        // the parse.
        if (!error_) error_ = std::move(message);
        return false;
    }

    bool add(Value v)
    {
        // An empty stack means the value is at top level, so it becomes the root.
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Value& parent = stack_.back();
        if (parent.kind() == Value::Kind::Array) {
            parent.as_array().push_back(std::move(v));
        } else {
            // The parent is an object, so this value belongs to the most recently pushed key.
            parent.as_object().emplace_back(std::move(pending_keys_.back()), std::move(v));
            pending_keys_.pop_back();
        }
        return true;
    }

    bool open(Value container)
    {
        // The stack size counts the containers already open. With a limit of 2, "[[1]]" is
        // accepted, but "[[[1]]]" fails at the third '[' because two containers are already open.
        if (stack_.size() >= depth_limit_) return fail(fmt::format("nesting deeper than {} levels", depth_limit_));
        stack_.push_back(std::move(container));
        return true;
    }

    bool close()
    {
        // The parser pairs each end event with a start, so the stack is not empty here.
        Value done = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(done));
    }

    std::size_t depth_limit_;
    std::vector<Value> stack_;
    std::vector<std::string> pending_keys_;
    Value root_;
    std::optional<std::string> error_;
};

} // namespace

Result<Value> parse_json(std::string_view text, std::size_t depth_limit)
{
    // The parser would skip a byte-order mark silently; a JSON text has none.
    if (text.starts_with("\xEF\xBB\xBF")) return Error("byte-order mark before JSON text");
    // The parser stops at a NUL as if the input ended; raw NUL is never valid JSON.
    if (text.find('\0') != std::string_view::npos) return Error("NUL byte in JSON text");
    TreeBuilder builder(depth_limit);
    // The boolean result is not needed because any failure is already recorded in the builder.
    // strict makes text after the single document an error.
    nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
    return builder.finish();
}

} // namespace velto
