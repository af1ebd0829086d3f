#pragma once
// One key press as the terminal layer's decoder reports it.
#include <cstdint>

namespace velto::term {

enum class KeyCode : std::uint8_t {
    Char, // `ch` holds the character
    Enter,
    Esc,
    Backspace,
    Delete,
    Insert,
    Tab,
    BackTab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Function, // `ch` holds the number: F1 is 1
};

// Modifier bits held in `Key::mods`.
enum KeyModifier : std::uint8_t {
    ModNone = 0,
    ModShift = 1,
    ModCtrl = 2,
    ModAlt = 4,
};

struct Key {
    KeyCode code = KeyCode::Char;
    char32_t ch = 0;
    std::uint8_t mods = ModNone;
    // A character of pasted text, which the terminal marked as a paste: text
    // for a text field, never a command.
    bool pasted = false;
    // A key that came inside a paste without being its text: Ctrl+C, the way
    // out of a paste whose end never comes. It acts as the key, but types
    // nothing into a text field, where it may be a control character of the
    // pasted text, never a letter of it.
    bool in_paste = false;

    bool operator==(const Key&) const = default;
};

} // namespace velto::term
