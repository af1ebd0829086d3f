/*
 * Tests RecordSchema, which maps a parsed JSON or TOML Value onto a struct through fields
 * registered by name, and also tests parse_toml. A schema reads an object by key, or an array by
 * position in registration order, and reports the first fault with a message naming the kind found
 * and the kind expected. The TOML tests check that syntax errors carry a line and column and that
 * nesting past 64 levels is refused. They also check that depth ignores strings and comments, and
 * where characters beyond ASCII are read or refused.
 */
#include <gtest/gtest.h>

#include "core/json_read.hpp"
#include "core/record.hpp"
#include "core/toml_read.hpp"

namespace velto {
namespace {

struct Sample {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    // Defaults stand when an object omits these optional fields.
    bool enabled = true;
    std::uint64_t timeout_ms = 2000;
};

// Built once on first call; registration order fixes the positions used when reading an array, and
// true marks name and command as required.
const RecordSchema<Sample>& sample_schema()
{
    static const RecordSchema<Sample> schema = [] {
        RecordSchema<Sample> s("struct Sample");
        s.field("name", &Sample::name, true)
            .field("command", &Sample::command, true)
            .field("args", &Sample::args)
            .field("enabled", &Sample::enabled)
            .field("timeout_ms", &Sample::timeout_ms);
        return s;
    }();
    return schema;
}

// Parse failures and schema faults both come back as the Result's error, so tests compare messages
// from either source alike.
Result<Sample> read_json(std::string_view text)
{
    auto value = parse_json(text);
    if (!value) return std::move(value).error();
    Sample s;
    // read returns a Status, so its error is moved into the Result; on success s holds the filled
    // fields.
    if (Status st = sample_schema().read(*value, s); !st) return std::move(st).error();
    return s;
}

TEST(Record, ReadsByKeyAndByPosition)
{
    // Keys may come in any order, the unknown key "extra" is skipped with its whole value, and the
    // absent enabled and timeout_ms keep their defaults.
    auto by_key = read_json(R"({"command":"c","extra":{"x":1},"name":"n","args":["-v"]})");
    ASSERT_TRUE(by_key.ok()) << by_key.error().full();
    EXPECT_EQ(by_key->name, "n");
    EXPECT_EQ(by_key->args, std::vector<std::string>{"-v"});
    EXPECT_TRUE(by_key->enabled);
    EXPECT_EQ(by_key->timeout_ms, 2000u);

    // Positions follow registration order: name, command, args, enabled, timeout_ms. The sixth
    // element is ignored, but all five are needed even for optional fields, as the cases below
    // with one and zero elements show.
    auto by_position = read_json(R"(["n","c",[],false,5,"ignored"])");
    ASSERT_TRUE(by_position.ok()) << by_position.error().full();
    EXPECT_FALSE(by_position->enabled);
    EXPECT_EQ(by_position->timeout_ms, 5u);
}

TEST(Record, ReportsTheFirstFaultInOneVocabulary)
{
    struct Case {
        const char* json;
        const char* message;
    };
    // Messages name the found value as integer, string, boolean, floating point, null, map or
    // sequence, and the expected kind as a string, a boolean, a sequence or an integer width such
    // as u64. A missing required field is reported in registration order, so name comes before
    // command. A negative integer is a wrong value for u64, while 5.0 is a wrong type.
    const Case cases[] = {
        {R"(5)", "invalid type: integer `5`, expected struct Sample"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample"},
        {R"({"command":"c"})", "missing field `name`"},
        {R"({})", "missing field `name`"},
        {R"({"name":"n"})", "missing field `command`"},
        {R"(["n"])", "invalid length 1, expected struct Sample with 5 elements"},
        {R"([])", "invalid length 0, expected struct Sample with 5 elements"},
        {R"({"name":"n","command":"c","name":"m"})", "duplicate field `name`"},
        {R"({"name":1,"command":"c"})", "invalid type: integer `1`, expected a string"},
        {R"({"name":"n","command":"c","enabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"name":"n","command":"c","args":"-v"})", "invalid type: string \"-v\", expected a sequence"},
        {R"({"name":"n","command":"c","args":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"name":"n","command":"c","timeout_ms":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"name":"n","command":"c","timeout_ms":5.0})", "invalid type: floating point `5.0`, expected u64"},
        {R"({"name":"n","command":"c","timeout_ms":null})", "invalid type: null, expected u64"},
        {R"({"name":"n","command":"c","args":{}})", "invalid type: map, expected a sequence"},
        {R"({"name":"n","command":[],"args":[]})", "invalid type: sequence, expected a string"},
    };
    // A bad required field fails even when other fields would also fail; only the first fault's
    // message is checked.
    for (const auto& c : cases) {
        auto result = read_json(c.json);
        ASSERT_FALSE(result.ok()) << c.json;
        EXPECT_EQ(result.error().message(), c.message) << c.json;
    }
}

TEST(Record, NarrowIntegersAndFloats)
{
    struct Narrow {
        std::uint16_t small = 0;
        std::uint32_t pid = 0;
        double ratio = 0;
    };
    // The label given here is what messages use for the expected struct.
    RecordSchema<Narrow> schema("struct Narrow");
    schema.field("small", &Narrow::small).field("pid", &Narrow::pid).field("ratio", &Narrow::ratio);
    // Each call reads into a fresh Narrow, so fields left out keep zero and only the named key is
    // tested.
    auto read = [&](std::string_view text) -> Status {
        Narrow n;
        return schema.read(*parse_toml(text), n);
    };
    // The largest u16 and u32 values fit, and an integer is taken for a double.
    EXPECT_TRUE(read("small = 65535\npid = 4294967295\nratio = 2").ok());
    // One past each maximum is a wrong value, not a wrong type.
    EXPECT_EQ(read("small = 65536").error().message(), "invalid value: integer `65536`, expected u16");
    EXPECT_EQ(read("pid = 4294967296").error().message(), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read("ratio = true").error().message(), "invalid type: boolean `true`, expected f64");
}

TEST(TomlRead, SyntaxErrorsCarryPosition)
{
    auto dup = parse_toml("[general]\nrefresh_ms = 1\nrefresh_ms = 2\n");
    ASSERT_FALSE(dup.ok());
    EXPECT_NE(dup.error().message().find("line 3"), std::string::npos) << dup.error().message();
    // An empty document, or one holding only a comment, reads as an empty table.
    EXPECT_TRUE(parse_toml("").ok());
    EXPECT_TRUE(parse_toml("# only a comment\n").ok());
}

// Joins the given number of "a" keys with dots, e.g. dotted(3) is "a.a.a", each component opening
// one more table level.
std::string dotted(std::size_t components)
{
    std::string key = "a";
    for (std::size_t i = 1; i < components; ++i) key += ".a";
    return key;
}

// Dotted keys, headers and brackets past the limit never reach the TOML
// library, whose recursion (and ours over its tree) would overflow the stack.
TEST(TomlRead, RefusesNestingPastTheLimit)
{
    struct Case {
        std::string text;
        std::string position; // where the error points
    };
    // A header or an array of tables pointing past the limit is refused at the start of its line.
    // The document itself counts as the first level: dotted(64) at the root reads, yet under [t]
    // it adds one level too many. For brackets the column is the one that passes the limit: in "a
    // = " and 300 brackets the first bracket, at column 5, is level 2, so column 68 is level 65.
    // Keys inside inline tables are refused where the dotted key starts.
    const Case deep[] = {
        {dotted(20000) + " = 1\n", "line 1, column 1"},
        {"x = 1\n[" + dotted(100000) + "]\n", "line 2, column 1"},
        {"[[" + dotted(65) + "]]\n", "line 1, column 1"},
        {"[t]\n" + dotted(64) + " = 1\n", "line 2, column 1"},
        {"a = " + std::string(300, '[') + std::string(300, ']') + "\n", "line 1, column 68"},
        {"a = {b = {c = {d." + dotted(70) + " = 1}}}\n", "line 1, column 16"},
        {"a = [\n  1,\n  [" + std::string(70, '[') + "]]\n", "line 3, column 65"},
    };
    for (const Case& c : deep) {
        auto result = parse_toml(c.text);
        ASSERT_FALSE(result.ok()) << c.text.substr(0, 40);
        EXPECT_EQ(result.error().message(),
                  "TOML parse error at " + c.position + ": tables and arrays nested deeper than 64 levels")
            << c.text.substr(0, 40);
    }

    // At the limit the document still reads.
    auto at_limit = parse_toml(dotted(64) + " = 1\n");
    // Walking 64 "a" keys down from the root must reach the integer 1.
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().full();
    const Value* level = &*at_limit;
    for (int i = 0; i < 64 && level; ++i) level = level->find("a");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->as_integer(), 1);
}

// Brackets, dots and quotes inside strings and comments are text, not structure.
TEST(TomlRead, DepthCountsStructureNotTheInsideOfStringsOrComments)
{
    const std::string brackets(500, '[');
    // Each text holds 500 brackets, or a 100-part dotted name, inside basic, literal or multi-line
    // strings, quoted keys or comments, and all must read. In the third text a backslash escapes
    // one quote and two more quotes stand before the closing three.
    const std::string texts[] = {
        "a = \"" + brackets + "\"\n",
        "a = '" + brackets + "'\n",
        "a = \"\"\"\n" + brackets + "\\\"\"\"\"\"\nb = 1\n",
        "a = '''\n" + brackets + "\n''\n'''\n",
        "# " + brackets + "\n[t] # " + brackets + "\n",
        "\"" + dotted(100) + "\" = 1\n",
        "[\"" + dotted(100) + "\".b]\nc = [\"]]]\", '{{{', # " + brackets + "\n  \"x\"]\n",
        "d = 1979-05-27 07:32:00\ne = [1979-05-27 07:32:00, {f = \"" + brackets + "\"}]\n",
    };
    for (const std::string& text : texts) {
        auto result = parse_toml(text);
        EXPECT_TRUE(result.ok()) << text.substr(0, 60) << "\n" << result.error().full();
    }
}

// Encodes a code point below 0x10000 as one to three UTF-8 bytes, e.g. 0xE9 becomes 0xC3 0xA9; no
// value passed in this file is larger.
std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// After a line-ending backslash in a multi-line string the TOML library skips
// the white space it knows, its own beyond ASCII included, and asks whether
// the next character is white space too; for most characters beyond ASCII
// that lookup ran into undefined behaviour (an abort here, where the tests
// also run under the sanitizers). Every such text reads, wherever the string
// stands and whatever ends its lines.
TEST(TomlRead, CharactersBeyondAsciiAfterALineEndingBackslashRead)
{
    // The white space the library skips there, none first.
    const char32_t skipped[] = {0,      0x00A0, 0x1680, 0x180E, 0x2000, 0x2005, 0x200A,
                                0x200B, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
    // é, Ж, §, and the first and last characters of each run its table fell through on.
    const char32_t next[] = {0x00E9, 0x0416, 0x00A7, 0x00A1, 0x0499, 0x2C5E, 0x3001, 0x3057, 0xFB26, 0xFEFE};
    // The string sits between before and after; path leads from the root to it, and an element
    // that follows an array is read as an index.
    struct Place {
        std::string before, after;
        std::vector<std::string> path; // to the string: keys, and indexes in arrays
    };
    const Place places[] = {
        {"a = ", "\n", {"a"}},
        {"a = [1, ", "]\n", {"a", "1"}},
        {"a = {b = ", "}\n", {"a", "b"}},
        {"[t]\nb = ", "\n", {"t", "b"}},
        {"[[t]]\nb = [", "]\n", {"t", "0", "b", "0"}},
    };
    // Besides plain and CRLF line ends, white space around the line end and a blank line after it
    // must also be skipped.
    const std::string line_ends[] = {"\n", "\r\n", " \t\n\t", "\r\n\r\n \t"};
    for (const Place& place : places) {
        for (const std::string& line_end : line_ends) {
            for (const char32_t space : skipped) {
                for (const char32_t c : next) {
                    // Zero stands for no white space at all; otherwise two copies of the character
                    // follow the line end.
                    const std::string spaces = space ? utf8(space) + utf8(space) : "";
                    const std::string text =
                        place.before + "\"\"\"\\" + line_end + spaces + utf8(c) + "x\"\"\"" + place.after;
                    auto result = parse_toml(text);
                    ASSERT_TRUE(result.ok()) << text << "\n" << result.error().full();
                    const Value* value = &*result;
                    for (const std::string& step : place.path) {
                        if (!value) break;
                        // Array steps are decimal indexes parsed with stoul; every other step is a
                        // key.
                        value = value->kind() == Value::Kind::Array ? &value->as_array().at(std::stoul(step))
                                                                    : value->find(step);
                    }
                    ASSERT_NE(value, nullptr) << text;
                    // The backslash, the line end and the white space all vanish, leaving only c
                    // followed by x.
                    EXPECT_EQ(value->as_string(), utf8(c) + "x") << text;
                }
            }
        }
    }
}

// Characters beyond ASCII outside strings and comments, after an escaping
// backslash and after a bare value are the library's to refuse, with the
// place where it stopped; in strings and comments they read.
TEST(TomlRead, CharactersBeyondAsciiReadInStringsAndAreRefusedElsewhere)
{
    struct Case {
        std::string text;
        std::string stops_at; // "line N, column M"; empty: the text reads
    };
    // Each refused case gives the line and column where the library stopped. Characters beyond
    // ASCII are refused in bare keys and headers, after a bare value, after an escaping backslash,
    // and as a byte-order mark anywhere but the start. Inside strings, quoted keys and comments
    // they read.
    const Case cases[] = {
        {"ca\u00e9 = 1\n", "line 1, column 3"},
        {"a = 1\nb = true\u3001\n", "line 2, column 9"},
        {"[t\uFB30]\n", "line 1, column 3"},
        {"a = [1,\n \u00e9]\n", "line 2, column 2"},
        {"a = \"\"\"x\\\u00e9\"\"\"\n", "line 1, column 10"},
        {"\u00e9", "line 1, column 1"},
        {"\u032a", "line 1, column 1"},
        {"a = 1\n\uFEFFb = 2\n", "line 2, column 1"},
        {"h=0\"\u03e0", "line 1, column 4"},
        {"h=0'\u03e0", "line 1, column 4"},
        {"a = tru\"\u03e0\"\n", "line 1, column 8"},
        {"a = [1[\"\u03e0\"]]\n", "line 1, column 7"},
        {"a = 1=\"\u03e0\"\n", "line 1, column 6"},
        {"h=1.5\"\u3001", "line 1, column 6"},
        {"a = {b = 1.\"\u03e0\"}\n", "line 1, column 12"},
        {"d = 1979-05-27 =\"\u03e0\"\n", "line 1, column 16"},
        {"a = \"\"\"x\\  \n  \u00e9\"\"\"\n", ""},
        {"a = \"caf\u00e9 \u3001 \uFB30\"\nb = 'caf\u00e9'\n# caf\u00e9\nc = \"\"\"\n\u00e9\\\n x\u00e9\"\"\"\n", ""},
        {"\"caf\u00e9\" = 1\nd = '''\\\n\u00e9'''\ne = \"\"\"\\\n\"\"\" # \u00e9\n", ""},
        // Strings wherever keys and values start.
        {"a.\"\u03e0\" . 'b\u03e0' = \"\u03e0\"\r\n[ x . \"\u03e0\" ]\n[[\"\u03e0\"]]\n"
         "t = { \"\u03e0\" = '\u03e0', b = [ \"\u03e0\", [] ], c = {} }\n"
         "x = [ # \u03e0\n  \"\u03e0\" , # \"\u03e0\n  '''\u03e0''',\n]\ne = 1979-05-27 07:32:00 # \u03e0\n",
         ""},
        // A byte-order mark opens a file as some editors save it.
        {"\uFEFFa = \"\u00e9\"\n", ""},
    };
    for (const Case& c : cases) {
        auto result = parse_toml(c.text);
        if (c.stops_at.empty()) {
            EXPECT_TRUE(result.ok()) << c.text << "\n" << result.error().full();
        } else {
            ASSERT_FALSE(result.ok()) << c.text;
            // Only the message prefix is fixed; what follows the position is the library's own
            // wording.
            EXPECT_TRUE(result.error().message().starts_with("TOML parse error at " + c.stops_at + ": "))
                << c.text << "\n"
                << result.error().message();
        }
    }
}
} // namespace
} // namespace velto
