/*
 * Measures spans and lines in display columns by way of the display_width rules.
 */
#include "term/text.hpp"

#include "term/text_width.hpp"

namespace velto::term {

std::size_t Span::width() const { return display_width(text()); }

std::size_t Line::width() const
{
    std::size_t w = 0;
    // Each span is measured alone, so a mark at a span's start finds no base in it.
    for (const Span& s : spans) w += s.width();
    return w;
}

} // namespace velto::term
