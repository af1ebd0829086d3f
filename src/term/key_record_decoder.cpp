#include "term/key_record_decoder.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace velto::term {
namespace {

using platform::ConsoleKeyRecord;

// Virtual-key codes of the keys that type no character of their own.
struct NamedKey {
    std::uint16_t virtual_key;
    KeyCode code;
};

constexpr NamedKey kNamedKeys[] = {
    {0x08, KeyCode::Backspace}, {0x09, KeyCode::Tab},      {0x0D, KeyCode::Enter}, {0x1B, KeyCode::Esc},
    {0x21, KeyCode::PageUp},    {0x22, KeyCode::PageDown}, {0x23, KeyCode::End},   {0x24, KeyCode::Home},
    {0x25, KeyCode::Left},      {0x26, KeyCode::Up},       {0x27, KeyCode::Right}, {0x28, KeyCode::Down},
    {0x2D, KeyCode::Insert},    {0x2E, KeyCode::Delete},
};
constexpr std::uint16_t kF1 = 0x70;
constexpr std::uint16_t kF24 = 0x87;
constexpr std::uint16_t kSpace = 0x20;
constexpr std::uint16_t kDigitTwo = 0x32; // Ctrl+@ on a US layout
constexpr std::uint16_t kLetterA = 0x41;
constexpr std::uint16_t kLetterZ = 0x5A;

// A repeat count beyond this is a key held down for long, not a burst of keys to replay.
constexpr unsigned kMaxRepeat = 64;

constexpr std::uint32_t kAltBits = ConsoleKeyRecord::kLeftAlt | ConsoleKeyRecord::kRightAlt;
constexpr std::uint32_t kCtrlBits = ConsoleKeyRecord::kLeftCtrl | ConsoleKeyRecord::kRightCtrl;

std::uint8_t held_modifiers(std::uint32_t bits)
{
    std::uint8_t mods = ModNone;
    if (bits & ConsoleKeyRecord::kShift) mods |= ModShift;
    if (bits & kCtrlBits) mods |= ModCtrl;
    if (bits & kAltBits) mods |= ModAlt;
    return mods;
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The key a typed unit stands for, the way the byte decoder reads the same
// byte: controls are Enter, Tab, Backspace, Esc or Ctrl with a character.
Key typed_key(char32_t c, std::uint8_t alt)
{
    switch (c) {
    case '\r':
    case '\n': return {KeyCode::Enter, 0, alt};
    case '\t': return {KeyCode::Tab, 0, alt};
    case 0x08:
    case 0x7F: return {KeyCode::Backspace, 0, alt};
    case 0x1B: return {KeyCode::Esc, 0, alt};
    default: break;
    }
    const auto ctrl = static_cast<std::uint8_t>(ModCtrl | alt);
    if (c == 0) return {KeyCode::Char, U' ', ctrl};
    if (c < 0x1B) return {KeyCode::Char, static_cast<char32_t>(U'a' + c - 1), ctrl};
    if (c < 0x20) return {KeyCode::Char, static_cast<char32_t>(c + 0x40), ctrl}; // Ctrl+\ ] ^ _
    return {KeyCode::Char, c, alt};
}

} // namespace

void KeyRecordDecoder::feed(const ConsoleKeyRecord& record, std::vector<Key>& out)
{
    if (!record.down) return;
    const char16_t high = std::exchange(high_surrogate_, 0);
    const std::uint8_t mods = held_modifiers(record.modifiers);
    std::optional<Key> key;
    for (const NamedKey& named : kNamedKeys)
        if (named.virtual_key == record.virtual_key) key = Key{named.code, 0, mods};
    if (key && key->code == KeyCode::Tab && (mods & ModShift)) key->code = KeyCode::BackTab;

    if (!key && record.virtual_key >= kF1 && record.virtual_key <= kF24) {
        key = Key{KeyCode::Function, static_cast<char32_t>(record.virtual_key - kF1 + 1), mods};
    } else if (!key && record.unit != 0) {
        char32_t c = record.unit;
        if (is_high_surrogate(c)) {
            high_surrogate_ = record.unit;
            return;
        }
        if (is_low_surrogate(c)) {
            if (high == 0) return; // half a character
            c = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (c - 0xDC00);
        }
        // Ctrl and Alt together type a character of their own (AltGr): it is that character alone.
        const bool alt_gr = (mods & ModCtrl) && (mods & ModAlt) && c >= 0x20;
        key = typed_key(c, static_cast<std::uint8_t>(alt_gr ? ModNone : (mods & ModAlt)));
        if (!alt_gr && c >= 0x20 && (mods & ModCtrl)) key->mods |= ModCtrl;
    } else if (!key && (mods & ModCtrl)) {
        // Ctrl with a key that types nothing: as the terminal sends it.
        const std::uint16_t vk = record.virtual_key;
        if (vk >= kLetterA && vk <= kLetterZ)
            key = Key{KeyCode::Char, static_cast<char32_t>(U'a' + vk - kLetterA),
                      static_cast<std::uint8_t>(mods & ~ModShift)};
        else if (vk == kSpace || vk == kDigitTwo)
            key = Key{KeyCode::Char, U' ', static_cast<std::uint8_t>(mods & ~ModShift)};
    }
    if (!key) return;
    const unsigned times = record.repeat == 0 ? 1U : (record.repeat > kMaxRepeat ? kMaxRepeat : record.repeat);
    for (unsigned i = 0; i < times; ++i) out.push_back(*key);
}

} // namespace velto::term
