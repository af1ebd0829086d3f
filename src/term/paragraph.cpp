/*
 * Draws a paragraph either by cutting each line at the right edge or by wrapping it. Wrapper walks
 * a line's graphemes, gathering spaces into blanks_ and other characters into word_, and places
 * each word on the current row when a blank or the line's end closes it. Rows are Runs of Pieces,
 * byte ranges into the line's spans with their widths, so render writes each piece with its own
 * span's style.
 */
#include "term/paragraph.hpp"

#include <string_view>

#include "term/text_width.hpp"

namespace velto::term {
namespace {

// A run of one span's bytes on a wrapped row.
struct Piece {
    // Index into line.spans; begin and end are byte offsets into that span's text, and width is
    // their display columns.
    std::size_t span;
    std::size_t begin;
    std::size_t end;
    std::uint32_t width;
};

// Calls step(begin, end, width) for each display character of the piece,
// until step returns false.
template <class Step>
void walk(const Line& line, const Piece& p, Step step)
{
    // step gets offsets into the span's whole text: before and at count within the substring, and
    // p.begin is added back.
    const std::string_view text = line.spans[p.span].text().substr(p.begin, p.end - p.begin);
    std::size_t at = 0;
    Grapheme g;
    while (true) {
        const std::size_t before = at;
        if (!next_grapheme(text, at, g)) return;
        if (!step(p.begin + before, p.begin + at, static_cast<std::uint32_t>(g.width))) return;
    }
}

struct Run {
    std::vector<Piece> pieces;
    std::uint32_t width = 0;

    void add(std::size_t span, std::size_t begin, std::size_t end, std::uint32_t w)
    {
        // Contiguous bytes of the same span extend the last piece, so a row holds one piece per
        // unbroken stretch of a span.
        if (!pieces.empty() && pieces.back().span == span && pieces.back().end == begin) {
            pieces.back().end = end;
            pieces.back().width += w;
        } else {
            pieces.push_back({span, begin, end, w});
        }
        width += w;
    }
    void append(const Run& other)
    {
        for (const Piece& p : other.pieces) add(p.span, p.begin, p.end, p.width);
    }
    // The run's first display characters that fit in `columns`.
    Run cut(const Line& line, std::uint32_t columns) const;
    void clear()
    {
        pieces.clear();
        width = 0;
    }
};

Run Run::cut(const Line& line, std::uint32_t columns) const
{
    Run out;
    for (const Piece& p : pieces) {
        bool fits = true;
        walk(line, p, [&](std::size_t begin, std::size_t end, std::uint32_t w) {
            // Stops at the first character that does not fit, even when a narrower one after it
            // would, so the cut is always a prefix.
            fits = out.width + w <= columns;
            if (fits) out.add(p.span, begin, end, w);
            return fits;
        });
        if (!fits) break;
    }
    return out;
}

// Greedy word wrap of one line into rows of at most `width` columns.
class Wrapper {
public:
    Wrapper(const Line& line, std::uint32_t width, bool trim) : line_(line), width_(width), trim_(trim) {}

    std::vector<Run> wrap()
    {
        for (std::size_t s = 0; s < line_.spans.size(); ++s) {
            const std::string_view text = line_.spans[s].text();
            walk(line_, Piece{s, 0, text.size(), 0}, [&](std::size_t begin, std::size_t end, std::uint32_t w) {
                // Only a single space grapheme counts as a blank; tabs and other whitespace stay
                // part of the word.
                if (text.substr(begin, end - begin) == " ") {
                    if (!word_.pieces.empty()) place_word();
                    blanks_.add(s, begin, end, w);
                } else {
                    word_.add(s, begin, end, w);
                }
                return true;
            });
        }
        if (!word_.pieces.empty()) place_word();
        // Blanks at the end of the line stay while they fit.
        row_.append(blanks_.cut(line_, width_ - row_.width));
        rows_.push_back(std::move(row_));
        return std::move(rows_);
    }

private:
    void new_row()
    {
        rows_.push_back(std::move(row_));
        row_.clear();
        // Once set it stays set: with trim, leading blanks are dropped on every row after the
        // line's first break.
        continued_ = true;
    }

    void place_word()
    {
        // For example, width 10, row "ab", one blank and the word "cdefg": 2 + 1 + 5 is at most
        // 10, so the row becomes "ab cdefg".
        if (row_.width + blanks_.width + word_.width <= width_) {
            row_.append(blanks_);
            row_.append(word_);
        } else if (word_.width <= width_) {
            if (row_.width > 0) new_row();
            // Blanks before the word start the next row unless trimmed.
            if (!(trim_ && continued_)) row_.append(blanks_.cut(line_, width_ - word_.width));
            row_.append(word_);
        } else {
            // Longer than a whole row: break it wherever the row ends.
            if (row_.width > 0 && row_.width + blanks_.width >= width_) new_row();
            if (!(trim_ && continued_ && row_.width == 0)) row_.append(blanks_.cut(line_, width_ - row_.width));
            for (const Piece& p : word_.pieces) break_piece(p);
        }
        blanks_.clear();
        word_.clear();
    }

    void break_piece(const Piece& p)
    {
        walk(line_, p, [&](std::size_t begin, std::size_t end, std::uint32_t w) {
            if (w > width_) return true; // a wide character in a one-column area never fits
            if (row_.width + w > width_) new_row();
            row_.add(p.span, begin, end, w);
            return true;
        });
    }

    const Line& line_;
    std::uint32_t width_;
    bool trim_;
    bool continued_ = false;
    std::vector<Run> rows_;
    Run row_;
    Run blanks_;
    Run word_;
};

std::uint32_t offset_for(Alignment alignment, std::uint32_t width, std::uint32_t area_width)
{
    // Text as wide as the area or wider starts at its left edge under every alignment; centring 4
    // columns in 10 gives offset 3.
    if (width >= area_width) return 0;
    switch (alignment) {
    case Alignment::Left: return 0;
    case Alignment::Center: return (area_width - width) / 2;
    case Alignment::Right: return area_width - width;
    }
    return 0;
}

} // namespace

void Paragraph::render(Rect area, Buffer& buffer) const
{
    area = content_area(area, buffer, block, style);
    if (area.empty()) return;

    std::uint32_t y = area.y;
    for (const Line& line : lines) {
        if (y >= area.bottom()) return;
        const Alignment align = line.alignment.value_or(alignment);
        if (!wrap) {
            const auto x = area.x + offset_for(align, static_cast<std::uint32_t>(line.width()), area.width);
            // Passes the columns from x to the right edge, so a long line is cut there.
            buffer.set_line(x, y++, line, area.right() - x);
            continue;
        }
        // An empty line still takes one row, since wrap always pushes its last row.
        for (const Run& row : Wrapper(line, area.width, trim).wrap()) {
            if (y >= area.bottom()) return;
            std::uint32_t x = area.x + offset_for(align, row.width, area.width);
            for (const Piece& p : row.pieces) {
                const Span& span = line.spans[p.span];
                buffer.set_stringn(x, y, span.text().substr(p.begin, p.end - p.begin), p.width,
                                   line.style.patch(span.style));
                x += p.width;
            }
            ++y;
        }
    }
}

} // namespace velto::term
