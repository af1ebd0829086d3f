/*
 * Checks how console key records (a virtual key, a UTF-16 unit, modifier flags, a repeat count and
 * a down flag) become Keys. Each case builds its records with down and up and sends them in order
 * through one KeyRecordDecoder, so state such as a high surrogate waiting for its low half carries
 * from record to record. Unlike the byte decoder's tests there is no time-out step: the expected
 * keys come out of the feeds alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/key_record_decoder.hpp"

#include "support/key_literals.hpp"

namespace velto::term {

// Declared here so that gtest, looking PrintTo up by argument-dependent lookup in velto::term,
// prints failing Keys and key vectors readably.
void PrintTo(const Key& k, std::ostream* os); // the byte decoder's tests print keys

namespace {

using velto::test::ch;
using velto::test::fn;
using velto::test::key;

using platform::ConsoleKeyRecord;

constexpr std::uint32_t kShift = ConsoleKeyRecord::kShift;
constexpr std::uint32_t kCtrl = ConsoleKeyRecord::kLeftCtrl;
constexpr std::uint32_t kAlt = ConsoleKeyRecord::kLeftAlt;
// AltGr arrives as Right Alt together with Left Ctrl; the AltGr case expects only its character,
// with neither Ctrl nor Alt added.
constexpr std::uint32_t kAltGr = ConsoleKeyRecord::kRightAlt | ConsoleKeyRecord::kLeftCtrl;
constexpr std::uint32_t kNumLock = 0x0020; // a lock key's bit: no modifier

// A single press: repeat is 1, so the decoder yields one key for it.
ConsoleKeyRecord down(std::uint16_t vk, char16_t unit, std::uint32_t modifiers = 0)
{
    return {.down = true, .repeat = 1, .virtual_key = vk, .unit = unit, .modifiers = modifiers};
}
// Same fields as the press with only the down flag cleared; the cases expect no key from any up
// record.
ConsoleKeyRecord up(std::uint16_t vk, char16_t unit, std::uint32_t modifiers = 0)
{
    ConsoleKeyRecord record = down(vk, unit, modifiers);
    record.down = false;
    return record;
}

// One decoder for the whole list, fed in order, so a surrogate's halves in separate records can
// meet.
std::vector<Key> decode(const std::vector<ConsoleKeyRecord>& records)
{
    KeyRecordDecoder decoder;
    std::vector<Key> keys;
    for (const ConsoleKeyRecord& record : records) decoder.feed(record, keys);
    return keys;
}

struct RecordCase {
    std::string name;
    std::vector<ConsoleKeyRecord> records;
    std::vector<Key> keys;
};

// The records are those a console gives for the presses (modifier keys going
// down and up around them included where they matter).
TEST(KeyRecordDecoder, MapsEveryKeyTheProgramUses)
{
    // Cases where a modifier key goes down first check that the modifier key itself adds no key,
    // and cases with lone or cut-short surrogates check that the broken half is dropped while the
    // key that interrupts it still comes through.
    const RecordCase cases[] = {
        {"letter", {down(0x51, u'q'), up(0x51, u'q')}, {ch('q')}},
        {"Shift+letter", {down(0x10, 0, kShift), down(0x51, u'Q', kShift), up(0x51, u'Q', kShift)}, {ch('Q')}},
        {"Caps Lock and Num Lock", {down(0x51, u'Q', 0x0080 | kNumLock)}, {ch('Q')}},
        {"punctuation", {down(0xBF, u'/'), down(0xBB, u'+'), down(0xDB, u'[')}, {ch('/'), ch('+'), ch('[')}},
        {"character of no key (vk 0)", {down(0, u'é'), up(0, u'é'), down(0, u'€')}, {ch(U'é'), ch(U'€')}},
        {"surrogate pair", {down(0, 0xD83D), up(0, 0xD83D), down(0, 0xDE00), up(0, 0xDE00)}, {ch(U'😀')}},
        {"low surrogate alone", {down(0, 0xDE00), down(0x41, u'a')}, {ch('a')}},
        {"high surrogate cut short", {down(0, 0xD83D), down(0x41, u'a'), down(0, 0xDE00)}, {ch('a')}},
        {"high surrogate before a named key", {down(0, 0xD83D), down(0x26, 0), down(0, 0xDE00)}, {key(KeyCode::Up)}},
        {"Ctrl+letter",
         {down(0x11, 0, kCtrl), down(0x43, 0x03, kCtrl), down(0x41, 0x01, kCtrl), down(0x5A, 0x1A, kCtrl)},
         {ch('c', ModCtrl), ch('a', ModCtrl), ch('z', ModCtrl)}},
        {"Ctrl+letter, no unit", {down(0x4B, 0, kCtrl | kShift)}, {ch('k', ModCtrl)}},
        // As on a terminal, where they send the same bytes.
        {"Ctrl+H and Ctrl+M are Backspace and Enter",
         {down(0x48, 0x08, kCtrl), down(0x4D, 0x0D, kCtrl)},
         {key(KeyCode::Backspace), key(KeyCode::Enter)}},
        {"Ctrl+Space and Ctrl+@",
         {down(0x20, 0, kCtrl), down(0x32, 0, kCtrl | kShift)},
         {ch(' ', ModCtrl), ch(' ', ModCtrl)}},
        {"Ctrl+\\ and Ctrl+]",
         {down(0xDC, 0x1C, kCtrl), down(0xDD, 0x1D, kCtrl)},
         {ch('\\', ModCtrl), ch(']', ModCtrl)}},
        {"Ctrl with a digit", {down(0x31, 0, kCtrl)}, {}},
        {"Alt+letter",
         {down(0x12, 0, kAlt), down(0x58, u'x', kAlt), up(0x58, u'x', kAlt), up(0x12, 0)},
         {ch('x', ModAlt)}},
        {"Alt+Ctrl+letter", {down(0x41, 0x01, kAlt | kCtrl)}, {ch('a', ModCtrl | ModAlt)}},
        {"AltGr types its character", {down(0x45, u'€', kAltGr), down(0x51, u'@', kAltGr)}, {ch(U'€'), ch('@')}},
        {"Enter, Tab, Backspace, Esc",
         {down(0x0D, u'\r'), down(0x09, u'\t'), down(0x08, 0x08), down(0x1B, 0)},
         {key(KeyCode::Enter), key(KeyCode::Tab), key(KeyCode::Backspace), key(KeyCode::Esc)}},
        {"Shift+Tab", {down(0x10, 0, kShift), down(0x09, u'\t', kShift)}, {key(KeyCode::BackTab, ModShift)}},
        {"Alt+Backspace", {down(0x08, 0x08, kAlt)}, {key(KeyCode::Backspace, ModAlt)}},
        {"arrows",
         {down(0x26, 0), down(0x28, 0), down(0x25, 0), down(0x27, 0)},
         {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Left), key(KeyCode::Right)}},
        {"arrows with modifiers",
         {down(0x26, 0, kShift), down(0x25, 0, kCtrl), down(0x27, 0, kAlt | kShift)},
         {key(KeyCode::Up, ModShift), key(KeyCode::Left, ModCtrl), key(KeyCode::Right, ModAlt | ModShift)}},
        {"Home, End, Page Up, Page Down",
         {down(0x24, 0), down(0x23, 0), down(0x21, 0), down(0x22, 0)},
         {key(KeyCode::Home), key(KeyCode::End), key(KeyCode::PageUp), key(KeyCode::PageDown)}},
        {"Insert, Delete",
         {down(0x2D, 0), down(0x2E, 0), down(0x2E, 0x7F, kCtrl)},
         {key(KeyCode::Insert), key(KeyCode::Delete), key(KeyCode::Delete, ModCtrl)}},
        {"function keys",
         {down(0x70, 0), down(0x74, 0), down(0x7B, 0, kShift), down(0x87, 0)},
         {fn(1), fn(5), fn(12, ModShift), fn(24)}},
        {"modifier and lock keys alone",
         {down(0x10, 0, kShift), down(0x11, 0, kCtrl), down(0x12, 0, kAlt), down(0x14, 0), down(0x90, 0, kNumLock)},
         {}},
        {"no key at all (vk 0, no unit)", {down(0, 0), up(0, 0)}, {}},
        {"key going up only", {up(0x51, u'q'), up(0x26, 0)}, {}},
    };
    // The case name goes with each failure, since the records alone are hard to read.
    for (const RecordCase& c : cases) EXPECT_EQ(decode(c.records), c.keys) << c.name;
}

TEST(KeyRecordDecoder, RepeatsAKeyHeldDown)
{
    ConsoleKeyRecord held = down(0x28, 0);
    held.repeat = 3;
    // A repeat count of 3 on one record gives three identical keys.
    EXPECT_EQ(decode({held}), std::vector<Key>(3, key(KeyCode::Down)));
    held.repeat = 0; // no count is one press
    EXPECT_EQ(decode({held}), std::vector<Key>(1, key(KeyCode::Down)));
    // A huge count is capped: 60000 gives exactly 64 keys.
    held.repeat = 60000;
    EXPECT_EQ(decode({held}).size(), 64U);
}

} // namespace
} // namespace velto::term
