#pragma once
// One table of an enum's texts, read both ways: the value's text when it is
// written, the value a text names when it is read back.

#include <cstddef>
#include <optional>
#include <string_view>

namespace velto {

template <class E>
struct EnumText {
    E value;
    std::string_view text;
};

// The text of `value`; `fallback` for a value the table does not list.
template <class E, std::size_t N>
constexpr std::string_view enum_text(const EnumText<E> (&table)[N], E value, std::string_view fallback = {})
{
    for (const EnumText<E>& entry : table)
        if (entry.value == value) return entry.text;
    return fallback;
}

// The value `text` names exactly; none for a text the table does not list.
template <class E, std::size_t N>
constexpr std::optional<E> enum_from_text(const EnumText<E> (&table)[N], std::string_view text)
{
    for (const EnumText<E>& entry : table)
        if (entry.text == text) return entry.value;
    return std::nullopt;
}

} // namespace velto
