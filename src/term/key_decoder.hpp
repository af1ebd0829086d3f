#pragma once
// Turns the bytes a terminal sends for key presses into keys. A pure state
// machine: it is fed bytes as they arrive (a sequence may be split across
// reads) and knows nothing about time; the reader calls expire() when no
// byte followed within kEscTimeout, which is what tells a lone Esc from the
// start of a sequence.
//
// Text pasted between the terminal's paste marks (ESC [ 200 ~ and ESC [ 201 ~,
// sent once bracketed paste is on) comes out as its printable characters,
// each a Char key marked `pasted`; its controls (line ends, tabs, escapes)
// are dropped, so nothing pasted ever reads as a command key. What comes in
// the same burst after the end mark is still the paste's: a pasted text may
// hold an end mark of its own. A paste whose end never comes (the terminal
// died or was detached) ends once the input is quiet, and Ctrl+C always
// comes through as the key, even inside a paste.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "term/key.hpp"

namespace velto::term {

inline constexpr std::chrono::milliseconds kEscTimeout{30};
// A terminal sends a paste in one go; a pause this long inside one means
// the end mark is not coming.
inline constexpr std::chrono::milliseconds kPasteQuietTimeout{500};
// After a paste's end mark, the bytes that follow closer than this are the
// paste's (the pace at which keys come too fast to be typed).
inline constexpr std::chrono::milliseconds kPasteTailGap{10};

class KeyDecoder {
public:
    // Appends every key the bytes complete to `out`.
    void feed(std::string_view bytes, std::vector<Key>& out);
    // How long the input may stay quiet before expire() is due: the Esc
    // time-out while the bytes so far may still become a longer key, the
    // paste's own times inside a paste; nothing when no key waits on time.
    std::optional<std::chrono::milliseconds> expire_after() const;
    bool pending() const { return expire_after().has_value(); }
    // No byte came in time: a lone Esc becomes the Esc key, Esc with "[" or
    // "O" becomes Alt with that character, a paste ends, anything else
    // unfinished is dropped.
    void expire(std::vector<Key>& out);

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8, Swallow, Paste };

    void ground(unsigned char b, std::vector<Key>& out);
    // Drops what came so far and reads `b` afresh.
    void restart(unsigned char b, std::vector<Key>& out);
    void emit(std::vector<Key>& out, KeyCode code, char32_t ch, std::uint8_t mods);
    void dispatch_csi(unsigned char final_byte, std::vector<Key>& out);
    void dispatch_ss3(unsigned char final_byte, std::vector<Key>& out);
    void paste_byte(unsigned char b, std::vector<Key>& out);
    void paste_text_byte(unsigned char b, std::vector<Key>& out);

    static constexpr std::size_t kMaxSequence = 32;

    State state_ = State::Ground;
    bool alt_ = false;                 // an Esc came right before this character
    char sequence_[kMaxSequence] = {}; // parameter and intermediate bytes of a CSI or SS3
    std::size_t sequence_size_ = 0;
    char32_t code_point_ = 0; // UTF-8 character being assembled
    int continuation_left_ = 0;
    std::size_t paste_end_matched_ = 0; // bytes of the end mark seen so far
    bool paste_closing_ = false;        // its end mark or Ctrl+C came: the burst's rest is the paste's
    char32_t paste_code_point_ = 0;     // a pasted UTF-8 character being assembled
    int paste_continuation_left_ = 0;
    int paste_length_ = 0;
};

} // namespace velto::term
