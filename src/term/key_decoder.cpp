/*
 * Decodes terminal input bytes into keys with a state machine that keeps its state between calls
 * to feed. A sequence or UTF-8 character split across reads therefore still decodes whole. Plain
 * bytes become characters or Ctrl keys. ESC starts either an Alt prefix or a CSI or SS3 sequence,
 * whose parameters and final byte pick the key. CSI 200~ switches to paste mode, where text bytes
 * become pasted characters until the end mark. The reader calls expire_after to learn how long an
 * unfinished state may stay quiet, and expire to settle it after that.
 */
#include "term/key_decoder.hpp"

#include <array>
#include <string_view>

namespace velto::term {
namespace {

// The modifier parameter of a CSI sequence is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl.
std::uint8_t modifiers_from_parameter(unsigned parameter)
{
    // Parameters 0 (missing) and 1 carry no modifiers. For 5, bits is 4, giving Ctrl; for 3, bits
    // is 2, giving Alt; for 6, bits is 5, giving Shift and Ctrl.
    if (parameter < 2) return ModNone;
    const unsigned bits = parameter - 1;
    std::uint8_t mods = ModNone;
    if (bits & 1) mods |= ModShift;
    if (bits & 2) mods |= ModAlt;
    if (bits & 4) mods |= ModCtrl;
    return mods;
}

// The first two numeric parameters of "1;5" (missing ones are 0). False
// when the parameters hold anything a key report never has (a private
// marker such as "<" or "?", or an intermediate byte): those sequences are
// reports we did not ask for, and are dropped.
bool parse_parameters(std::string_view text, std::array<unsigned, 2>& out)
{
    out = {0, 0};
    std::size_t index = 0;
    bool in_sub_parameter = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Digits stop being added once a value reaches 10000, which keeps it from overflowing.
            // Parameters past the second, and sub-parameters after ':', are read past but not
            // kept. "1:2;5" gives {1, 5}.
            if (index < out.size() && !in_sub_parameter && out[index] < 10000)
                out[index] = out[index] * 10 + static_cast<unsigned>(c - '0');
        } else if (c == ';') {
            ++index;
            in_sub_parameter = false;
        } else if (c == ':') {
            in_sub_parameter = true;
        } else {
            return false;
        }
    }
    return true;
}

struct TildeKey {
    unsigned number;
    KeyCode code;
    char32_t ch;
};

// ESC [ n ~
constexpr TildeKey kTildeKeys[] = {
    {1, KeyCode::Home, 0},      {2, KeyCode::Insert, 0},     {3, KeyCode::Delete, 0},     {4, KeyCode::End, 0},
    {5, KeyCode::PageUp, 0},    {6, KeyCode::PageDown, 0},   {7, KeyCode::Home, 0},       {8, KeyCode::End, 0},
    {11, KeyCode::Function, 1}, {12, KeyCode::Function, 2},  {13, KeyCode::Function, 3},  {14, KeyCode::Function, 4},
    {15, KeyCode::Function, 5}, {17, KeyCode::Function, 6},  {18, KeyCode::Function, 7},  {19, KeyCode::Function, 8},
    {20, KeyCode::Function, 9}, {21, KeyCode::Function, 10}, {23, KeyCode::Function, 11}, {24, KeyCode::Function, 12},
};

// The final letter shared by CSI and SS3: arrows, Home, End, F1-F4.
bool letter_key(unsigned char final_byte, KeyCode& code, char32_t& ch)
{
    ch = 0;
    switch (final_byte) {
    case 'A': code = KeyCode::Up; return true;
    case 'B': code = KeyCode::Down; return true;
    case 'C': code = KeyCode::Right; return true;
    case 'D': code = KeyCode::Left; return true;
    case 'H': code = KeyCode::Home; return true;
    case 'F': code = KeyCode::End; return true;
    case 'P':
        code = KeyCode::Function;
        ch = 1;
        return true;
    case 'Q':
        code = KeyCode::Function;
        ch = 2;
        return true;
    case 'R':
        code = KeyCode::Function;
        ch = 3;
        return true;
    case 'S':
        code = KeyCode::Function;
        ch = 4;
        return true;
    default: return false;
    }
}

constexpr unsigned kPasteStart = 200;
constexpr unsigned kPasteEnd = 201;
constexpr std::string_view kPasteEndMark = "\x1b[201~";
constexpr unsigned char kCtrlC = 0x03;

// Final bytes end a CSI or SS3 sequence. Sequence bytes (digits, ';', ':', private markers and
// intermediates) are collected before it.
bool is_final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_sequence_byte(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

} // namespace

void KeyDecoder::emit(std::vector<Key>& out, KeyCode code, char32_t ch, std::uint8_t mods)
{
    // An ESC just before a plain key makes that key Alt; the flag lasts for one emitted key only.
    if (alt_) mods |= ModAlt;
    alt_ = false;
    out.push_back(Key{code, ch, mods});
}

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>& out)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (state_) {
        case State::Ground: ground(b, out); break;
        case State::Paste: paste_byte(b, out); break;
        // After a lone ESC, '[' opens CSI and 'O' opens SS3. Any other byte becomes that key with
        // Alt, handled as in the ground state.
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
                sequence_size_ = 0;
            } else if (b == 'O') {
                state_ = State::Ss3;
                sequence_size_ = 0;
            } else if (b == 0x1B) {
                emit(out, KeyCode::Esc, 0, ModNone); // Esc pressed twice
            } else {
                state_ = State::Ground;
                alt_ = true;
                ground(b, out);
            }
            break;
        case State::Csi:
        case State::Ss3:
            // A '[' straight after ESC [ starts the Linux console's function keys rather than a
            // parameter.
            if (state_ == State::Csi && sequence_size_ == 0 && b == '[') {
                state_ = State::LinuxFunction; // the Linux console's ESC [ [ A .. E
            } else if (is_sequence_byte(b)) {
                // A sequence longer than the buffer is not kept. Swallow drops bytes up to its
                // final one, and no key is reported for it.
                if (sequence_size_ == kMaxSequence)
                    state_ = State::Swallow;
                else
                    sequence_[sequence_size_++] = static_cast<char>(b);
            } else if (is_final_byte(b)) {
                const State kind = state_;
                state_ = State::Ground;
                if (kind == State::Csi)
                    dispatch_csi(b, out);
                else
                    dispatch_ss3(b, out);
                // Keys from a sequence are pushed without emit, so no Alt is added to them. The
                // flag is cleared so that it cannot reach the next key.
                alt_ = false;
            } else {
                restart(b, out); // a control or non-ASCII byte cuts the sequence short
            }
            break;
        case State::LinuxFunction:
            state_ = State::Ground;
            // ESC [ [ A is F1, up to ESC [ [ E for F5. Other final or sequence bytes are dropped,
            // and any other byte is read afresh in the ground state.
            if (b >= 'A' && b <= 'E')
                emit(out, KeyCode::Function, static_cast<char32_t>(b - 'A' + 1), ModNone);
            else if (!is_final_byte(b) && !is_sequence_byte(b))
                ground(b, out);
            alt_ = false;
            break;
        case State::Swallow:
            if (is_final_byte(b)) {
                state_ = State::Ground;
                alt_ = false;
            } else if (!is_sequence_byte(b)) {
                restart(b, out);
            }
            break;
        case State::Utf8:
            if (b >= 0x80 && b <= 0xBF) {
                code_point_ = (code_point_ << 6) | (b & 0x3F);
                if (--continuation_left_ == 0) {
                    state_ = State::Ground;
                    // Overlong forms and surrogates are no characters.
                    const bool overlong =
                        (code_point_ < 0x800 && sequence_size_ == 3) || (code_point_ < 0x10000 && sequence_size_ == 4);
                    const bool surrogate = code_point_ >= 0xD800 && code_point_ <= 0xDFFF;
                    // Two-byte forms need no overlong test because leads below 0xC2 never start
                    // one. E0 80 80 ends with code point 0 and length 3, so it is overlong and
                    // dropped.
                    if (!overlong && !surrogate && code_point_ <= 0x10FFFF)
                        emit(out, KeyCode::Char, code_point_, ModNone);
                    else
                        alt_ = false;
                }
            } else {
                restart(b, out); // a character cut short
            }
            break;
        }
    }
}

std::optional<std::chrono::milliseconds> KeyDecoder::expire_after() const
{
    switch (state_) {
    case State::Ground: return std::nullopt;
    // After the end mark or Ctrl+C, the decoder stays in Paste under the shorter tail gap. Bytes
    // arriving in that gap are still paste text, and expire then returns to Ground without
    // reporting a key.
    case State::Paste: return paste_closing_ ? kPasteTailGap : kPasteQuietTimeout;
    default: return kEscTimeout;
    }
}

void KeyDecoder::paste_byte(unsigned char b, std::vector<Key>& out)
{
    // The end mark is matched one byte at a time, so it may be split across reads. Matched bytes
    // are held back, not typed.
    if (b == static_cast<unsigned char>(kPasteEndMark[paste_end_matched_])) {
        if (++paste_end_matched_ == kPasteEndMark.size()) {
            paste_end_matched_ = 0;
            paste_continuation_left_ = 0;
            paste_closing_ = true;
        }
        return;
    }
    // What looked like the end mark was text (an escape, which is dropped,
    // and what followed it), and this byte may start the mark again.
    for (std::size_t i = 1; i < paste_end_matched_; ++i)
        paste_text_byte(static_cast<unsigned char>(kPasteEndMark[i]), out);
    // For ESC [ 2 x, three bytes had matched when 'x' failed, so '[' and '2' have just been typed
    // as text; 'x' is handled below.
    paste_end_matched_ = 0;
    if (b == static_cast<unsigned char>(kPasteEndMark[0])) {
        paste_end_matched_ = 1;
        return;
    }
    if (b == kCtrlC) {
        // The way out of a paste that never ends; what follows in its burst
        // is still the paste's.
        paste_continuation_left_ = 0;
        paste_closing_ = true;
        // Ctrl+C is reported as a key marked in_paste, not pasted. Paste mode then only waits out
        // the tail gap.
        out.push_back(Key{KeyCode::Char, U'c', ModCtrl, false, true});
        return;
    }
    paste_text_byte(b, out);
}

void KeyDecoder::paste_text_byte(unsigned char b, std::vector<Key>& out)
{
    // Pasted text keeps only printable characters. Tab, newline, the other C0 controls, DEL and
    // the C1 controls are dropped. UTF-8 is decoded here with its own state, apart from the ground
    // state's.
    const auto emit_pasted = [&](char32_t c) { out.push_back(Key{KeyCode::Char, c, ModNone, true}); };
    if (paste_continuation_left_ > 0) {
        if (b >= 0x80 && b <= 0xBF) {
            paste_code_point_ = (paste_code_point_ << 6) | (b & 0x3F);
            if (--paste_continuation_left_ == 0) {
                const char32_t c = paste_code_point_;
                const bool overlong = (c < 0x800 && paste_length_ == 3) || (c < 0x10000 && paste_length_ == 4);
                const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
                // C1 controls are controls here too.
                if (!overlong && !surrogate && c <= 0x10FFFF && c > 0x9F) emit_pasted(c);
            }
            return;
        }
        // The partial character is dropped, and this byte is handled as a fresh one below.
        paste_continuation_left_ = 0; // a character cut short; this byte starts afresh
    }
    if (b >= 0x20 && b < 0x7F) {
        emit_pasted(b);
    } else if (b >= 0xC2 && b <= 0xF4) {
        paste_length_ = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
        paste_continuation_left_ = paste_length_ - 1;
        paste_code_point_ = b & (paste_length_ == 2 ? 0x1F : paste_length_ == 3 ? 0x0F : 0x07);
    }
    // Controls and stray bytes are dropped.
}

void KeyDecoder::restart(unsigned char b, std::vector<Key>& out)
{
    state_ = State::Ground;
    alt_ = false;
    ground(b, out);
}

void KeyDecoder::ground(unsigned char b, std::vector<Key>& out)
{
    switch (b) {
    case 0x1B:
        state_ = State::Escape;
        alt_ = false;
        return;
    // CR and LF both report Enter, DEL and BS both report Backspace, and NUL is Ctrl+Space.
    case '\r':
    case '\n': emit(out, KeyCode::Enter, 0, ModNone); return;
    case '\t': emit(out, KeyCode::Tab, 0, ModNone); return;
    case 0x7F:
    case 0x08: emit(out, KeyCode::Backspace, 0, ModNone); return;
    case 0x00: emit(out, KeyCode::Char, U' ', ModCtrl); return;
    default: break;
    }
    // The remaining C0 bytes map to Ctrl letters: 0x01 gives Ctrl+a and 0x1A gives Ctrl+z. Bytes
    // 0x08, 0x09, 0x0A and 0x0D were taken above.
    if (b < 0x1B) {
        emit(out, KeyCode::Char, static_cast<char32_t>('a' + b - 1), ModCtrl);
    } else if (b < 0x20) {
        emit(out, KeyCode::Char, static_cast<char32_t>(b + 0x40), ModCtrl); // Ctrl+\ ] ^ _
    } else if (b < 0x80) {
        emit(out, KeyCode::Char, b, ModNone);
    } else if (b >= 0xC2 && b <= 0xF4) {
        // A lead up to 0xDF starts two bytes, up to 0xEF three, and up to 0xF4 four. The lead's
        // low bits begin the code point.
        state_ = State::Utf8;
        // sequence_size_ holds the character's length for the overlong test.
        if (b <= 0xDF) {
            continuation_left_ = 1;
            code_point_ = b & 0x1F;
            sequence_size_ = 2;
        } else if (b <= 0xEF) {
            continuation_left_ = 2;
            code_point_ = b & 0x0F;
            sequence_size_ = 3;
        } else {
            continuation_left_ = 3;
            code_point_ = b & 0x07;
            sequence_size_ = 4;
        }
    } else {
        alt_ = false; // a stray continuation or an invalid lead byte
    }
}

void KeyDecoder::dispatch_csi(unsigned char final_byte, std::vector<Key>& out)
{
    std::array<unsigned, 2> params;
    // A sequence with unexpected parameter bytes reports nothing.
    if (!parse_parameters({sequence_, sequence_size_}, params)) return;
    const std::uint8_t mods = modifiers_from_parameter(params[1]);
    KeyCode code;
    char32_t ch;
    if (final_byte == '~') {
        // ESC [ 200 ~ enters paste mode and reports no key; 201 outside a paste is dropped.
        if (params[0] == kPasteStart) {
            state_ = State::Paste;
            paste_end_matched_ = 0;
            paste_continuation_left_ = 0;
            paste_closing_ = false;
            return;
        }
        if (params[0] == kPasteEnd) return; // an end without a start
        // Numbers missing from the table report nothing. ESC [ 3 ; 5 ~ gives Delete with Ctrl.
        for (const TildeKey& k : kTildeKeys) {
            if (k.number == params[0]) {
                out.push_back(Key{k.code, k.ch, mods});
                return;
            }
        }
        return;
    }
    if (final_byte == 'Z') {
        out.push_back(Key{KeyCode::BackTab, 0, static_cast<std::uint8_t>(mods | ModShift)});
        return;
    }
    // ESC [ 1 ; 5 A gives Up with Ctrl; unknown letters report nothing.
    if (letter_key(final_byte, code, ch)) out.push_back(Key{code, ch, mods});
}

void KeyDecoder::dispatch_ss3(unsigned char final_byte, std::vector<Key>& out)
{
    std::array<unsigned, 2> params;
    if (!parse_parameters({sequence_, sequence_size_}, params)) return;
    // Some terminals put the modifier in the only parameter: ESC O 5 A.
    const std::uint8_t mods = modifiers_from_parameter(params[1] != 0 ? params[1] : params[0]);
    KeyCode code;
    char32_t ch;
    if (final_byte == 'M')
        out.push_back(Key{KeyCode::Enter, 0, mods}); // keypad Enter
    else if (letter_key(final_byte, code, ch))
        out.push_back(Key{code, ch, mods});
}

void KeyDecoder::expire(std::vector<Key>& out)
{
    const State was = state_;
    state_ = State::Ground;
    // A lone ESC becomes Esc, and ESC [ or ESC O with nothing after becomes Alt+[ or Alt+O. A
    // partly read sequence, character or paste is dropped.
    if (was == State::Escape) {
        emit(out, KeyCode::Esc, 0, ModNone);
    } else if ((was == State::Csi || was == State::Ss3) && sequence_size_ == 0) {
        alt_ = true;
        emit(out, KeyCode::Char, was == State::Csi ? U'[' : U'O', ModNone);
    }
    alt_ = false;
}

} // namespace velto::term
