#include "plugin/excerpt.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/unicode_properties.hpp"

namespace velto {
namespace {

// Characters that act on a terminal or on the text around them without
// showing themselves: C1 controls, format characters (the bidirectional
// controls among them) and the line and paragraph separators.
bool is_escaped_above_ascii(char32_t cp)
{
    using unicode::GeneralCategory;
    switch (unicode::general_category(cp)) {
    case GeneralCategory::Cc:
    case GeneralCategory::Cf:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp: return true;
    default: return false;
    }
}

} // namespace

std::string log_excerpt(std::string_view text, std::size_t max_bytes)
{
    std::size_t cut = text.size();
    if (cut > max_bytes) {
        cut = max_bytes;
        // Back up to the first byte of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    const std::string_view shown = text.substr(0, cut);
    std::string out;
    out.reserve(cut + 16);
    for (std::size_t i = 0; i < shown.size();) {
        auto c = static_cast<unsigned char>(shown[i]);
        if (c >= 0x80) {
            std::size_t next = i;
            std::optional<char32_t> cp = next_code_point(shown, next);
            if (cp && is_escaped_above_ascii(*cp))
                out += fmt::format("\\u{{{:04x}}}", static_cast<std::uint32_t>(*cp));
            else
                out.append(shown.substr(i, next - i)); // ill-formed bytes stay as they were
            i = next;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    if (cut < text.size()) out += fmt::format("… ({} bytes)", text.size());
    return out;
}

} // namespace velto
