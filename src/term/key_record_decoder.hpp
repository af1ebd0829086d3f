#pragma once
// Turns the key records of a console that reports keys rather than bytes
// (Windows) into keys, the same keys the byte decoder gives for the same
// presses on a terminal: a character with Shift is the character alone,
// Ctrl+letter is the lower-case letter with Ctrl, Alt adds Alt, Shift+Tab is
// BackTab. Pure: a character beyond the BMP comes as two records, so the
// first surrogate waits here for the second.
#include <vector>

#include "platform/console.hpp"
#include "term/key.hpp"

namespace velto::term {

class KeyRecordDecoder {
public:
    // Appends the keys `record` completes to `out` (as many as it repeats):
    // none for a key going up, a modifier or lock key alone, or a record that
    // names no key (virtual key 0 and no character).
    void feed(const platform::ConsoleKeyRecord& record, std::vector<Key>& out);

private:
    char16_t high_surrogate_ = 0; // waiting for its low half
};

} // namespace velto::term
