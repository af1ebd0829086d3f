#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/unicode.hpp"

namespace velto {
namespace {

TEST(Unicode, LowerCaseIsFullMapping)
{
    const std::pair<const char*, const char*> cases[] = {
        {"OLLAMA", "ollama"},
        {"Python", "python"},
        {"ΟΔΟΣ", "οδος"}, // final sigma at the end of a word
        {"Σ", "σ"},       // a sigma alone is small
        {"ΣΑ", "σα"},
        {"İ", "i̇"}, // grows: dotted capital I maps to two characters
        {"ÄÖÜ", "äöü"},
        {"already lower 123", "already lower 123"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(to_lower_full(in), out) << in;
}

TEST(Unicode, UpperCaseIsFullMapping)
{
    const std::pair<const char*, const char*> cases[] = {
        {"gpu-watch", "GPU-WATCH"},
        {"straße", "STRASSE"}, // grows: sharp s maps to two letters
        {"ﬁle", "FILE"},       // a ligature splits
        {"ǆ", "Ǆ"},
        {"ünïcode", "ÜNÏCODE"},
        {"名前 3.1", "名前 3.1"}, // no case: unchanged
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(to_upper_full(in), out) << in;
}

TEST(Unicode, TrimUsesWhiteSpaceProperty)
{
    EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
    EXPECT_EQ(trim_white_space("\u3000\u00a0name\u2029"), "name");
    EXPECT_EQ(trim_white_space("\u200bname"), "\u200bname"); // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Unicode, LossyConversionReplacesEachBadSubpart)
{
    EXPECT_EQ(lossy_utf8("ok ✓"), "ok ✓");
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b"),
              "a\uFFFDb");
    EXPECT_EQ(lossy_utf8("\xe2\x9c"), "\uFFFD");                 // truncated sequence: one replacement
    EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD"); // encoded surrogate
    EXPECT_EQ(lossy_utf8("\xc0\xaf"), "\uFFFD\uFFFD");           // overlong
    EXPECT_TRUE(is_valid_utf8("ok ✓"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
}

TEST(Unicode, StripsEveryControlCharacterButKeepsText)
{
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"plain name", "plain name"},
        {"\x1b[2Jclear", "[2Jclear"}, // ESC dropped: no sequence survives
        {"a\xc2\x9b"
         "31mb",
         "a31mb"}, // C1 CSI as a code point
        {"a\x9b"
         "31mb",
         "a\uFFFD"
         "31mb"}, // C1 CSI as a raw byte: not UTF-8
        {"tab\there\r\n\x7f", "tabhere"},
        {"名前 ✓ e\u0301", "名前 ✓ e\u0301"}, // wide and combining characters stay
    };
    for (const auto& c : cases) EXPECT_EQ(strip_control_characters(c.in), c.out) << c.in;
}

TEST(Error, RendersChainBothWays)
{
    Error e = Error("root cause").context("middle").context("outer");
    EXPECT_EQ(e.message(), "outer");
    EXPECT_EQ(e.full(), "outer: middle: root cause");
    EXPECT_EQ(e.report(), "Error: outer\n\nCaused by:\n    0: middle\n    1: root cause\n");
    EXPECT_EQ(Error("one").context("top").report(), "Error: top\n\nCaused by:\n    one\n");
    EXPECT_EQ(Error("alone").report(), "Error: alone\n");
}

} // namespace
} // namespace velto
