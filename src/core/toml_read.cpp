#include "core/toml_read.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <toml++/toml.h>

namespace velto {
namespace {

// Finds how deep a text nests before anything is built from it: the TOML
// library, like every walk of the tree, recurses once per level, so a few
// tens of kilobytes of dotted keys are enough to overflow the stack.
// Written by hand because the library offers no limit on key depth. The scan
// follows just enough of the grammar to skip strings and comments; where it
// misreads malformed text, the library stops at the same place with its own
// error, so only well-formed text has to be counted right.
class DepthScan {
public:
    DepthScan(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    // The offset of the first header, key or bracket past the limit.
    std::optional<std::size_t> too_deep_at()
    {
        std::size_t table_depth = 0;
        while (!too_deep_at_) {
            skip_space();
            if (at_end()) break;
            const std::size_t start = pos_;
            if (peek() == '[') {
                const bool array_of_tables = peek(1) == '[';
                pos_ += array_of_tables ? 2 : 1;
                table_depth = key() + (array_of_tables ? 1 : 0);
                if (!enter(table_depth, start)) break;
            } else {
                key_value(table_depth, start);
                if (pos_ == start) ++pos_; // a stray character
            }
            skip_line();
        }
        return too_deep_at_;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool looking_at(std::string_view s) const { return pos_ <= text_.size() && text_.substr(pos_).starts_with(s); }

    bool enter(std::size_t depth, std::size_t at)
    {
        if (depth > limit_ && !too_deep_at_) too_deep_at_ = at;
        return !too_deep_at_;
    }

    static bool is_bare_key_char(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    static bool ends_scalar(char c)
    {
        switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '#':
        case '"':
        case '\'':
        case '=': return true;
        default: return false;
        }
    }

    void skip_blanks()
    {
        while (peek() == ' ' || peek() == '\t') ++pos_;
    }

    // Blanks, line ends and comments.
    void skip_space()
    {
        for (;;) {
            skip_blanks();
            if (peek() == '\n' || peek() == '\r') {
                ++pos_;
            } else if (peek() == '#') {
                skip_line();
            } else {
                return;
            }
        }
    }

    // To the end of the line, where a well-formed line has only blanks and a comment left.
    void skip_line()
    {
        const std::size_t line_feed = text_.find('\n', pos_ < text_.size() ? pos_ : text_.size());
        pos_ = line_feed == std::string_view::npos ? text_.size() : line_feed;
    }

    void skip_string()
    {
        const char quote = peek();
        const std::string_view three = quote == '"' ? "\"\"\"" : "'''";
        const bool multi_line = looking_at(three);
        pos_ += multi_line ? 3 : 1;
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == '\\' && quote == '"') {
                pos_ += 2;
            } else if (c == '\n' && !multi_line) {
                return; // unterminated: the library stops here
            } else if (c == quote && !multi_line) {
                ++pos_;
                return;
            } else if (c == quote && looking_at(three)) {
                pos_ += 3;
                // A closing run of up to five quotes ends with the last three.
                for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++pos_;
                return;
            } else {
                ++pos_;
            }
        }
    }

    // The components of a (dotted) key.
    std::size_t key()
    {
        std::size_t components = 0;
        for (;;) {
            skip_blanks();
            if (peek() == '"' || peek() == '\'') {
                skip_string();
            } else if (is_bare_key_char(peek())) {
                while (is_bare_key_char(peek())) ++pos_;
            } else {
                return components;
            }
            ++components;
            skip_blanks();
            if (peek() != '.') return components;
            ++pos_;
        }
    }

    void key_value(std::size_t table_depth, std::size_t start)
    {
        const std::size_t depth = table_depth + key();
        if (!enter(depth, start)) return;
        skip_blanks();
        if (peek() != '=') return;
        ++pos_;
        value(depth);
    }

    // May consume nothing on a stray character; the callers move on.
    void value(std::size_t depth)
    {
        skip_blanks();
        switch (peek()) {
        case '"':
        case '\'': skip_string(); return;
        case '[': array(depth + 1); return;
        case '{': inline_table(depth + 1); return;
        default:
            while (!at_end() && !ends_scalar(peek())) ++pos_;
        }
    }

    // An array or an inline table, to its closing bracket.
    template <class Item>
    void container(std::size_t depth, char close, Item item)
    {
        if (!enter(depth, pos_)) return;
        ++pos_;
        while (!too_deep_at_) {
            skip_space();
            if (at_end()) return;
            const std::size_t before = pos_;
            if (peek() == close) {
                ++pos_;
                return;
            }
            if (peek() != ',') item(before);
            if (pos_ == before) ++pos_;
        }
    }

    void array(std::size_t depth)
    {
        container(depth, ']', [&](std::size_t) { value(depth); });
    }

    void inline_table(std::size_t depth)
    {
        container(depth, '}', [&](std::size_t start) { key_value(depth, start); });
    }

    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::optional<std::size_t> too_deep_at_;
};

// The TOML library asks whether a character is white space wherever
// white space may stand: outside strings and comments, after an escaping
// backslash in a multi-line basic string and where such a string skips the
// white space that follows a line-ending backslash. For the characters
// below its own table reaches a point it marks unreachable, which is
// undefined behaviour, so they never reach it in those places.
bool library_misreads_as_space(char32_t c)
{
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) || (c >= 0xFB26 && c <= 0xFEFE);
}

// Where a character stands that the library must not be shown, and why.
struct UnsafeCharacter {
    enum class Place { OutsideString, AfterBackslash, PastUnreadableText };
    std::size_t offset;
    char32_t code_point;
    Place place;
};

// What the scan of a text found: a character to refuse, or the offset of the
// first character the grammar does not allow there (the library stops at it
// or before with an error of its own) and the first character beyond ASCII
// from there on, which the scan did not follow.
struct UnsafeCharacterScanResult {
    std::optional<UnsafeCharacter> unsafe;
    std::optional<std::size_t> unreadable_at;
    std::optional<UnsafeCharacter> beyond;
};

// Written by hand, like the depth scan, for want of a hook in the library.
// Valid TOML holds no character beyond ASCII outside strings and comments,
// so refusing every one there loses no document; inside a string only the
// characters the library misreads are refused. A quote opens a string only
// where the library opens one: where a key or a value starts. Inside a bare
// value (a number, a date, true) the library reads a quote as part of the
// value and tests the characters after it for white space, so the scan
// follows the grammar, not the quotes: keys, values, arrays, inline tables
// and headers. At the first character the grammar does not allow, it stops;
// what follows is the caller's to settle.
class UnsafeCharacterScan {
public:
    explicit UnsafeCharacterScan(std::string_view text) : text_(text) {}

    UnsafeCharacterScanResult scan()
    {
        while (!at_end() && !unreadable_at_) {
            const char c = text_[pos_];
            if (static_cast<unsigned char>(c) >= 0x80) {
                const std::size_t at = pos_;
                return {UnsafeCharacter{at, next_code_point(), UnsafeCharacter::Place::OutsideString}, {}, {}};
            }
            if (c == ' ' || c == '\t') {
                ++pos_;
            } else if (auto found = step(c)) {
                return {found, {}, {}};
            }
        }
        if (!unreadable_at_) return {};
        UnsafeCharacterScanResult result{{}, unreadable_at_, {}};
        pos_ = *unreadable_at_;
        while (!at_end() && static_cast<unsigned char>(text_[pos_]) < 0x80) ++pos_;
        if (!at_end()) {
            const std::size_t at = pos_;
            result.beyond = UnsafeCharacter{at, next_code_point(), UnsafeCharacter::Place::PastUnreadableText};
        }
        return result;
    }

private:
    // What may come next.
    enum class Expect { LineStart, Key, KeyPartEnd, Value, ValueEnd, HeaderEnd };

    bool at_end() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool looking_at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    bool in_array() const { return !open_.empty() && open_.back() == '['; }
    bool in_inline_table() const { return !open_.empty() && open_.back() == '{'; }

    static bool is_bare_key_char(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    // Where the library ends a bare value (beyond ASCII the main loop decides).
    static bool ends_bare_value(char c)
    {
        return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' || c == '#' ||
               static_cast<unsigned char>(c) >= 0x80;
    }

    void stop() { unreadable_at_ = pos_; }

    void close()
    {
        open_.pop_back();
        ++pos_;
        expect_ = Expect::ValueEnd;
    }

    // Line breaks and comments stand between lines and between the values of an array.
    bool line_may_end() const
    {
        switch (expect_) {
        case Expect::LineStart:
        case Expect::HeaderEnd: return true;
        case Expect::ValueEnd: return open_.empty() || in_array();
        case Expect::Value: return in_array();
        default: return false;
        }
    }

    void line_end(char c)
    {
        if (!line_may_end()) return stop();
        if (c == '#') return skip_to_line_end();
        if (c == '\r' && peek(1) != '\n') return stop();
        pos_ += c == '\r' ? 2 : 1;
        if (open_.empty()) expect_ = Expect::LineStart;
    }

    std::optional<UnsafeCharacter> step(char c)
    {
        if (c == '\n' || c == '\r' || c == '#') {
            line_end(c);
            return std::nullopt;
        }
        switch (expect_) {
        case Expect::LineStart:
            if (c == '[') {
                ++pos_;
                double_header_ = peek() == '[';
                if (double_header_) ++pos_;
                in_header_ = true;
                expect_ = Expect::Key;
                return std::nullopt;
            }
            return key_part(c);
        case Expect::Key:
            if (c == '}' && in_inline_table()) {
                close();
                return std::nullopt;
            }
            return key_part(c);
        case Expect::KeyPartEnd:
            if (c == '.') {
                ++pos_;
                expect_ = Expect::Key;
            } else if (c == '=' && !in_header_) {
                ++pos_;
                expect_ = Expect::Value;
            } else if (c == ']' && in_header_ && (!double_header_ || peek(1) == ']')) {
                pos_ += double_header_ ? 2 : 1;
                in_header_ = false;
                expect_ = Expect::HeaderEnd;
            } else {
                stop();
            }
            return std::nullopt;
        case Expect::Value: return value(c);
        case Expect::ValueEnd:
            if (c == ',' && !open_.empty()) {
                ++pos_;
                expect_ = in_array() ? Expect::Value : Expect::Key;
            } else if ((c == ']' && in_array()) || (c == '}' && in_inline_table())) {
                close();
            } else {
                stop();
            }
            return std::nullopt;
        case Expect::HeaderEnd: stop(); return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<UnsafeCharacter> key_part(char c)
    {
        if (c == '"' || c == '\'') {
            auto found = string(c);
            expect_ = Expect::KeyPartEnd;
            return found;
        }
        if (!is_bare_key_char(c)) {
            stop();
            return std::nullopt;
        }
        while (is_bare_key_char(peek())) ++pos_;
        expect_ = Expect::KeyPartEnd;
        return std::nullopt;
    }

    std::optional<UnsafeCharacter> value(char c)
    {
        if (c == '"' || c == '\'') {
            auto found = string(c);
            expect_ = Expect::ValueEnd;
            return found;
        }
        if (c == '[' || c == '{') {
            open_.push_back(c);
            ++pos_;
            expect_ = c == '[' ? Expect::Value : Expect::Key;
        } else if (c == ']' && in_array()) {
            close();
        } else if (ends_bare_value(c)) {
            stop();
        } else {
            bare_value();
        }
        return std::nullopt;
    }

    // To the library's end of the value, quotes and all.
    void bare_value()
    {
        for (;;) {
            while (!at_end() && !ends_bare_value(text_[pos_])) ++pos_;
            // A date and a time may stand one space apart, and the library
            // reads on past that space whatever the value is.
            if (peek() != ' ' || pos_ + 1 >= text_.size() || ends_bare_value(text_[pos_ + 1])) break;
            ++pos_;
        }
        expect_ = Expect::ValueEnd;
    }

    void skip_to_line_end()
    {
        const std::size_t line_feed = text_.find('\n', pos_);
        pos_ = line_feed == std::string_view::npos ? text_.size() : line_feed;
    }

    // Decodes the character at the position and moves past it; a byte that
    // starts no well-formed sequence counts as itself (the library refuses
    // ill-formed text on its own).
    char32_t next_code_point()
    {
        const auto lead = static_cast<unsigned char>(text_[pos_]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x3Fu >> (length - 1)));
        std::size_t i = 1;
        for (; i < length && pos_ + i < text_.size(); ++i) {
            const auto next = static_cast<unsigned char>(text_[pos_ + i]);
            if ((next & 0xC0) != 0x80) break;
            c = (c << 6) | static_cast<char32_t>(next & 0x3Fu);
        }
        if (i < length) c = lead;
        pos_ += i < length ? 1 : length;
        return c;
    }

    std::optional<UnsafeCharacter> checked_in_string()
    {
        const std::size_t at = pos_;
        const char32_t c = next_code_point();
        if (library_misreads_as_space(c)) return UnsafeCharacter{at, c, UnsafeCharacter::Place::AfterBackslash};
        return std::nullopt;
    }

    std::optional<UnsafeCharacter> string(char quote)
    {
        const std::string three(3, quote);
        const bool multi_line = looking_at(three);
        pos_ += multi_line ? 3 : 1;
        const bool basic = quote == '"';
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == '\n' && !multi_line) {
                stop(); // unterminated: the library stops here
                return std::nullopt;
            }
            if (multi_line ? looking_at(three) : c == quote) {
                pos_ += multi_line ? 3 : 1;
                // A closing run of up to five quotes ends with the last three.
                for (int extra = 0; multi_line && extra < 2 && !at_end() && text_[pos_] == quote; ++extra) ++pos_;
                return std::nullopt;
            }
            if (c == '\\' && basic) {
                ++pos_;
                if (at_end()) return std::nullopt;
                if (!multi_line) {
                    next_code_point();
                    continue;
                }
                if (auto found = checked_in_string()) return found;
                // A line-ending backslash: the white space and line breaks up to
                // the next character are skipped, and that character is tested.
                if (is_space(text_[pos_ - 1])) {
                    while (!at_end() && is_space(text_[pos_])) ++pos_;
                    if (!at_end() && static_cast<unsigned char>(text_[pos_]) >= 0x80)
                        if (auto found = checked_in_string()) return found;
                }
                continue;
            }
            next_code_point();
        }
        return std::nullopt;
    }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    std::string_view text_;
    std::size_t pos_ = 0;
    Expect expect_ = Expect::LineStart;
    std::vector<char> open_; // the arrays and inline tables around the position
    bool in_header_ = false;
    bool double_header_ = false;
    std::optional<std::size_t> unreadable_at_;
};

Error parse_error_at(std::size_t line, std::size_t column, std::string_view description)
{
    return Error(fmt::format("TOML parse error at line {}, column {}: {}", line, column, description));
}

struct TextPosition {
    std::size_t line;
    std::size_t column;
    auto operator<=>(const TextPosition&) const = default;
};

// The line and column (in characters, as the library counts them) of an offset.
TextPosition position_of(std::string_view text, std::size_t offset)
{
    const std::string_view before = text.substr(0, offset);
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::string_view in_line = before.substr(line_start);
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    const auto column =
        in_line.size() - static_cast<std::size_t>(std::count_if(in_line.begin(), in_line.end(), continuation));
    return {line, column + 1};
}

Error parse_error_at_offset(std::string_view text, std::size_t offset, std::string_view description)
{
    const TextPosition where = position_of(text, offset);
    return parse_error_at(where.line, where.column, description);
}

Error too_deep_error(std::string_view text, std::size_t offset)
{
    return parse_error_at_offset(text, offset,
                                 fmt::format("tables and arrays nested deeper than {} levels", kTomlDepthLimit));
}

Error unsafe_character_error(std::string_view text, const UnsafeCharacter& found)
{
    const auto code = static_cast<std::uint32_t>(found.code_point);
    std::string description;
    switch (found.place) {
    case UnsafeCharacter::Place::OutsideString:
        description = fmt::format("U+{:04X} outside a string or comment", code);
        break;
    case UnsafeCharacter::Place::AfterBackslash:
        description = fmt::format(
            "U+{:04X} cannot follow a backslash or a line-ending backslash here; write it as \\u{:04X}", code, code);
        break;
    case UnsafeCharacter::Place::PastUnreadableText:
        description = fmt::format("U+{:04X} after text that is not TOML", code);
        break;
    }
    return parse_error_at_offset(text, found.offset, description);
}

// Text past the first character the grammar does not allow: the library stops
// there or before, and the text up to that character is safe to show it
// whatever follows, so its own error is told. Should it read that part
// without fault (then the scan did not read the grammar as it does), the
// first character beyond ASCII after it is refused.
Error unreadable_text_error(std::string_view text, std::size_t unreadable_at, const UnsafeCharacter& beyond)
{
    try {
        (void)toml::parse(text.substr(0, unreadable_at + 1));
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        if (TextPosition{where.line, where.column} <= position_of(text, unreadable_at))
            return parse_error_at(where.line, where.column, e.description());
    }
    return unsafe_character_error(text, beyond);
}

// Each level the scan counts is at most two in the tree (an array of tables
// and its element); a deeper tree means the scan missed something, and the
// conversion stops rather than recurse on.
constexpr std::size_t kTreeDepthLimit = 2 * kTomlDepthLimit + 2;

bool convert(const toml::node& node, Value& out, std::size_t depth);

bool convert_table(const toml::table& table, Value& out, std::size_t depth)
{
    Object members;
    members.reserve(table.size());
    for (const auto& [key, node] : table) {
        Value member;
        if (!convert(node, member, depth + 1)) return false;
        members.emplace_back(std::string(key.str()), std::move(member));
    }
    out = Value::object(std::move(members));
    return true;
}

bool convert_node(const toml::node& node, Value& out, std::size_t depth);

bool convert(const toml::node& node, Value& out, std::size_t depth)
{
    if (!convert_node(node, out, depth)) return false;
    out.set_line(static_cast<std::uint32_t>(node.source().begin.line));
    return true;
}

bool convert_node(const toml::node& node, Value& out, std::size_t depth)
{
    if (depth > kTreeDepthLimit) return false;
    switch (node.type()) {
    case toml::node_type::table: return convert_table(*node.as_table(), out, depth);
    case toml::node_type::array: {
        Array elements;
        elements.reserve(node.as_array()->size());
        for (const toml::node& element : *node.as_array()) {
            if (!convert(element, elements.emplace_back(), depth + 1)) return false;
        }
        out = Value::array(std::move(elements));
        return true;
    }
    case toml::node_type::string: out = Value::string(std::string(node.as_string()->get())); return true;
    case toml::node_type::integer: out = Value::integer(node.as_integer()->get()); return true;
    case toml::node_type::floating_point: out = Value::floating(node.as_floating_point()->get()); return true;
    case toml::node_type::boolean: out = Value::boolean(node.as_boolean()->get()); return true;
    default:
        // Dates and times: no record reads them, so only their kind matters.
        out = Value::date_time(std::string(toml::impl::node_type_friendly_names[static_cast<int>(node.type())]));
        return true;
    }
}

} // namespace

Result<Value> parse_toml(std::string_view text, std::vector<TomlKeyPlace>* places)
{
    if (auto offset = DepthScan(text, kTomlDepthLimit).too_deep_at()) return too_deep_error(text, *offset);
    const UnsafeCharacterScanResult scan = UnsafeCharacterScan(text).scan();
    if (scan.unsafe) return unsafe_character_error(text, *scan.unsafe);
    if (scan.unreadable_at && scan.beyond) return unreadable_text_error(text, *scan.unreadable_at, *scan.beyond);
    try {
        toml::table table = toml::parse(text);
        Value document;
        if (!convert_table(table, document, 0))
            return Error(fmt::format("TOML document nested deeper than {} levels", kTreeDepthLimit));
        if (places) {
            places->clear();
            for (const auto& [key, node] : table) {
                const bool table_like = node.is_table() || (node.is_array() && node.as_array()->is_array_of_tables());
                places->push_back({std::string(key.str()), static_cast<std::uint32_t>(key.source().begin.line),
                                   static_cast<std::uint32_t>(node.source().end.line),
                                   static_cast<std::uint32_t>(node.source().end.column), table_like});
            }
        }
        return document;
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        return parse_error_at(where.line, where.column, e.description());
    }
}

} // namespace velto
