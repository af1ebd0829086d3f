#include "plugin/excerpt.hpp"

#include <fmt/format.h>

namespace velto {

std::string log_excerpt(std::string_view text, std::size_t max_bytes)
{
    std::size_t cut = text.size();
    if (cut > max_bytes) {
        cut = max_bytes;
        // Back up to the first byte of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    std::string out;
    out.reserve(cut + 16);
    for (std::size_t i = 0; i < cut; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c == 0xC2 && i + 1 < cut && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // C1 controls (U+0080..U+009F) act on terminals too.
            out += fmt::format("\\u{{{:04x}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (cut < text.size()) out += fmt::format("… ({} bytes)", text.size());
    return out;
}

} // namespace velto
