#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/key_decoder.hpp"

#include "support/key_literals.hpp"

namespace velto::term {

void PrintTo(const Key& k, std::ostream* os)
{
    *os << "{code " << static_cast<int>(k.code) << ", ch " << static_cast<std::uint32_t>(k.ch) << ", mods "
        << static_cast<int>(k.mods) << (k.pasted ? ", pasted" : "") << "}";
}

namespace {

using velto::test::ch;
using velto::test::fn;
using velto::test::key;
using velto::test::pasted;

// Feeds everything, then lets the Esc time-out pass.
std::vector<Key> decode(std::string_view bytes)
{
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(bytes, keys);
    if (decoder.pending()) decoder.expire(keys);
    return keys;
}

struct DecodeCase {
    std::string bytes;
    std::vector<Key> keys;
};

TEST(KeyDecoder, DecodesEveryKeyTheProgramUses)
{
    const DecodeCase cases[] = {
        {"q", {ch('q')}},
        {"Q?+-[]/", {ch('Q'), ch('?'), ch('+'), ch('-'), ch('['), ch(']'), ch('/')}},
        {"é名👍", {ch(U'é'), ch(U'名'), ch(U'👍')}},
        {"\x03", {ch('c', ModCtrl)}},
        {"\x01\x1a", {ch('a', ModCtrl), ch('z', ModCtrl)}},
        {std::string("\0", 1), {ch(' ', ModCtrl)}},
        {"\x1c\x1f", {ch('\\', ModCtrl), ch('_', ModCtrl)}},
        {"\r", {key(KeyCode::Enter)}},
        {"\n", {key(KeyCode::Enter)}},
        {"\t", {key(KeyCode::Tab)}},
        {"\x7f", {key(KeyCode::Backspace)}},
        {"\x08", {key(KeyCode::Backspace)}},
        {"\x1b", {key(KeyCode::Esc)}},
        {"\x1b\x1b", {key(KeyCode::Esc), key(KeyCode::Esc)}},
        {"\x1bx", {ch('x', ModAlt)}},
        {"\x1bX", {ch('X', ModAlt)}},
        {"\x1b\xc3\xa9", {ch(U'é', ModAlt)}},
        {"\x1b\x7f", {key(KeyCode::Backspace, ModAlt)}},
        {"\x1b\r", {key(KeyCode::Enter, ModAlt)}},
        {"\x1b[", {ch('[', ModAlt)}},
        {"\x1bO", {ch('O', ModAlt)}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Right), key(KeyCode::Left)}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Right), key(KeyCode::Left)}},
        {"\x1b[H\x1b[F", {key(KeyCode::Home), key(KeyCode::End)}},
        {"\x1b[1~\x1b[4~", {key(KeyCode::Home), key(KeyCode::End)}},
        {"\x1b[7~\x1b[8~", {key(KeyCode::Home), key(KeyCode::End)}},
        {"\x1bOH\x1bOF", {key(KeyCode::Home), key(KeyCode::End)}},
        {"\x1b[2~\x1b[3~", {key(KeyCode::Insert), key(KeyCode::Delete)}},
        {"\x1b[5~\x1b[6~", {key(KeyCode::PageUp), key(KeyCode::PageDown)}},
        {"\x1b[Z", {key(KeyCode::BackTab, ModShift)}},
        {"\x1bOP\x1bOS", {fn(1), fn(4)}},
        {"\x1b[11~\x1b[15~\x1b[17~\x1b[24~", {fn(1), fn(5), fn(6), fn(12)}},
        {"\x1b[[A\x1b[[E", {fn(1), fn(5)}},
        {"\x1b[1;5A", {key(KeyCode::Up, ModCtrl)}},
        {"\x1b[1;2B", {key(KeyCode::Down, ModShift)}},
        {"\x1b[1;3C", {key(KeyCode::Right, ModAlt)}},
        {"\x1b[1;8D", {key(KeyCode::Left, ModShift | ModAlt | ModCtrl)}},
        {"\x1b[3;5~", {key(KeyCode::Delete, ModCtrl)}},
        {"\x1b[1;5P", {fn(1, ModCtrl)}},
        {"\x1bOM", {key(KeyCode::Enter)}},
        {"\x1bO5A", {key(KeyCode::Up, ModCtrl)}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, SwallowsWhatItDoesNotKnowWithoutLeakingBytes)
{
    const DecodeCase cases[] = {
        {"\x1b[99~x", {ch('x')}},                                        // unknown number
        {"\x1b[<0;12;5Mx", {ch('x')}},                                   // a mouse report we never asked for
        {"\x1b[?1;2cx", {ch('x')}},                                      // a device attributes report
        {"\x1b[201~x", {ch('x')}},                                       // the end of a paste that never began
        {"\x1b[Xx", {ch('x')}},                                          // unknown final
        {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17Ax", {ch('x')}}, // overlong
        {"\x1bOzx", {ch('x')}},
        {"\x1b[[Zx", {ch('x')}},              // not a Linux console F-key
        {"\x1b[1\x1b[A", {key(KeyCode::Up)}}, // a sequence cut short by another
        {"\x1b[1\x03", {ch('c', ModCtrl)}},   // or by a control byte
        {"\x1b[12", {}},                      // unfinished when time ran out
        {"\xff\x80"
         "a",
         {ch('a')}}, // bytes that start no character
        {"\xc3"
         "a",
         {ch('a')}}, // a character cut short
        {"\xe0\x80\xaf"
         "a",
         {ch('a')}}, // overlong form
        {"\xed\xa0\x80"
         "a",
         {ch('a')}}, // surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

// Between the paste marks: the printable characters, each marked as pasted,
// whatever keys their bytes would otherwise spell; controls are dropped. What
// follows the end mark in the same burst is the paste's too: a pasted text
// can hold an end mark of its own.
TEST(KeyDecoder, PastedTextIsTextNeverKeys)
{
    const DecodeCase cases[] = {
        {"\x1b[200~xy\x1b[201~q", {pasted('x'), pasted('y'), pasted('q')}},
        {"\x1b[200~hello\x1b[201~q\x1b[201~x\r",
         {pasted('h'), pasted('e'), pasted('l'), pasted('l'), pasted('o'), pasted('q'), pasted('x')}},
        {"\x1b[200~a\r\n\tb\x7f\x1b[201~", {pasted('a'), pasted('b')}},
        {"\x1b[200~é名👍\x1b[201~", {pasted(U'é'), pasted(U'名'), pasted(U'👍')}},
        {"\x1b[200~\xc2\x85\xc3"
         "a\x80\xed\xa0\x80\x1b[201~",
         {pasted('a')}},                                                        // C1, cut short, stray, surrogate
        {"\x1b[200~\x1b[Ay\x1b[201~", {pasted('['), pasted('A'), pasted('y')}}, // an arrow's bytes are text
        {"\x1b[200~\x1b[20\x1b[201~", {pasted('['), pasted('2'), pasted('0')}}, // half an end mark
        {"\x1b[200~\x1b[200~x\x1b[201~",
         {pasted('['), pasted('2'), pasted('0'), pasted('0'), pasted('~'), pasted('x')}},
        {"\x1b[200~yes", {pasted('y'), pasted('e'), pasted('s')}}, // no end yet: still pasted
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);

    // Fed a byte at a time with pauses shorter than a paste's quiet time: no
    // pause inside it (not even within an escape) turns its bytes into keys.
    const std::string paste = "\x1b[200~ab\x1b[A名\x1b[201~";
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (std::size_t i = 0; i < paste.size(); ++i) {
        decoder.feed(paste.substr(i, 1), keys);
        if (i >= 5 && i + 1 < paste.size()) {
            EXPECT_EQ(decoder.expire_after(), kPasteQuietTimeout) << i;
        }
    }
    // Once the burst that brought the end mark is over, keys are keys again.
    EXPECT_EQ(decoder.expire_after(), kPasteTailGap);
    decoder.feed("y", keys);
    decoder.expire(keys);
    decoder.feed("x", keys);
    EXPECT_EQ(keys, (std::vector<Key>{pasted('a'), pasted('b'), pasted('['), pasted('A'), pasted(U'名'), pasted('y'),
                                      ch('x')}));
    EXPECT_FALSE(decoder.pending());
}

// A paste whose end mark never comes (the terminal died or was detached
// mid-paste) must not leave every later key text: it ends when the input has
// been quiet for the paste's quiet time, and Ctrl+C comes through at once.
// What follows Ctrl+C in its burst is still the paste's, so a pasted Ctrl+C
// lets no pasted key through.
TEST(KeyDecoder, APasteLeftOpenGivesTheKeyboardBack)
{
    {
        KeyDecoder decoder;
        std::vector<Key> keys;
        decoder.feed("\x1b[200~ab\x1b[20", keys);
        EXPECT_EQ(decoder.expire_after(), kPasteQuietTimeout);
        decoder.expire(keys);
        EXPECT_FALSE(decoder.pending());
        decoder.feed("q", keys);
        EXPECT_EQ(keys, (std::vector<Key>{pasted('a'), pasted('b'), ch('q')}));
    }
    {
        KeyDecoder decoder;
        std::vector<Key> keys;
        decoder.feed("\x1b[200~a\x03xy", keys);
        EXPECT_EQ(decoder.expire_after(), kPasteTailGap);
        decoder.expire(keys);
        decoder.feed("\x03q", keys);
        // The first came inside the paste: no text of it, which a text field
        // must know; the second was typed.
        Key from_paste = ch('c', ModCtrl);
        from_paste.in_paste = true;
        EXPECT_EQ(keys,
                  (std::vector<Key>{pasted('a'), from_paste, pasted('x'), pasted('y'), ch('c', ModCtrl), ch('q')}));
    }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame)
{
    const std::string inputs[] = {"\x1b[1;5A", "\x1bOH", "\x1b[3~", "名", "\x1bx", "\x1b[[B"};
    for (const std::string& input : inputs) {
        const std::vector<Key> whole = decode(input);
        ASSERT_EQ(whole.size(), 1u) << testing::PrintToString(input);
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            KeyDecoder decoder;
            std::vector<Key> keys;
            decoder.feed(input.substr(0, cut), keys);
            EXPECT_TRUE(keys.empty());
            EXPECT_TRUE(decoder.pending());
            decoder.feed(input.substr(cut), keys);
            EXPECT_FALSE(decoder.pending());
            EXPECT_EQ(keys, whole) << testing::PrintToString(input) << " cut at " << cut;
        }
    }
}

TEST(KeyDecoder, EscResolvesOnlyWhenTimeRunsOut)
{
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed("\x1b", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.pending());
    decoder.expire(keys);
    decoder.feed("x", keys); // after the time-out: a plain x, not Alt+x
    EXPECT_EQ(keys, (std::vector<Key>{key(KeyCode::Esc), ch('x')}));
    EXPECT_FALSE(decoder.pending());
}

} // namespace
} // namespace velto::term
