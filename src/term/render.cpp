#include "term/render.hpp"

#include <charconv>

namespace velto::term {
namespace {

// How a cell shows, with broken wide characters repaired: a wide character
// without its continuation to the right, and a continuation without its wide
// character to the left, show as blanks (views may overwrite half of one).
struct Shown {
    const Cell* cell;
    bool covered; // the right half of the wide character to the left
    bool blanked; // a broken half drawn as a blank in the cell's colours
};

Shown shown(const Cell* row, std::size_t x, std::size_t width)
{
    const Cell& c = row[x];
    if (c.width() == 0) {
        if (x > 0 && row[x - 1].width() == 2) return {&c, true, false};
        return {&c, false, true};
    }
    if (c.width() == 2 && (x + 1 >= width || row[x + 1].width() != 0)) return {&c, false, true};
    return {&c, false, false};
}

bool same(const Shown& a, const Shown& b)
{
    if (a.covered || b.covered) return a.covered == b.covered;
    const Cell& x = *a.cell;
    const Cell& y = *b.cell;
    if (x.fg != y.fg || x.bg != y.bg || x.bold != y.bold) return false;
    const std::string_view sx = a.blanked ? " " : x.symbol();
    const std::string_view sy = b.blanked ? " " : y.symbol();
    return sx == sy;
}

void append_number(std::string& out, unsigned value)
{
    char digits[12];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    out.append(digits, end);
}

void append_color(std::string& out, const Color& c, bool foreground)
{
    switch (c.kind) {
    case Color::Kind::Reset: out += foreground ? "39" : "49"; break;
    case Color::Kind::Named: append_number(out, (foreground ? 30u : 40u) + (c.r < 8 ? c.r : c.r - 8u + 60u)); break;
    case Color::Kind::Rgb:
        out += foreground ? "38;2;" : "48;2;";
        append_number(out, c.r);
        out += ';';
        append_number(out, c.g);
        out += ';';
        append_number(out, c.b);
        break;
    }
}

class Writer {
public:
    Writer(std::string& out, std::size_t width) : out_(out), width_(width) {}

    void put(std::size_t x, std::size_t y, const Shown& s)
    {
        move_to(x, y);
        pen(*s.cell);
        if (s.blanked) {
            out_ += ' ';
            advance(1);
            return;
        }
        const std::string_view symbol = s.cell->symbol();
        out_ += symbol;
        advance(static_cast<std::size_t>(s.cell->width()));
        // Where the cursor stands after anything but plain ASCII is the
        // terminal's own count: the next write moves there explicitly, so a
        // character it measures otherwise can never shift the cells after it.
        if (symbol.size() != 1 || static_cast<unsigned char>(symbol[0]) >= 0x80) column_known_ = false;
    }

private:
    void move_to(std::size_t x, std::size_t y)
    {
        if (row_known_ && column_known_ && y == y_ && x == x_) return;
        out_ += "\x1b[";
        if (row_known_ && y == y_ && (!column_known_ || x < x_)) {
            append_number(out_, static_cast<unsigned>(x + 1));
            out_ += 'G';
        } else if (row_known_ && y == y_) {
            append_number(out_, static_cast<unsigned>(x - x_));
            out_ += 'C';
        } else {
            append_number(out_, static_cast<unsigned>(y + 1));
            out_ += ';';
            append_number(out_, static_cast<unsigned>(x + 1));
            out_ += 'H';
        }
        row_known_ = column_known_ = true;
        x_ = x;
        y_ = y;
    }

    void advance(std::size_t columns)
    {
        x_ += columns;
        // At the right edge the terminal holds a pending wrap: where the next
        // character lands is up to it, so the next write moves explicitly.
        if (x_ >= width_) row_known_ = column_known_ = false;
    }

    void pen(const Cell& c)
    {
        if (pen_known_ && c.fg == fg_ && c.bg == bg_ && c.bold == bold_) return;
        out_ += "\x1b[";
        bool first = true;
        auto separate = [&] {
            if (!first) out_ += ';';
            first = false;
        };
        if (!pen_known_) {
            // Whatever came before this frame: start from the default.
            out_ += '0';
            first = false;
            if (c.bold) {
                separate();
                out_ += '1';
            }
            if (c.fg != Color::reset()) {
                separate();
                append_color(out_, c.fg, true);
            }
            if (c.bg != Color::reset()) {
                separate();
                append_color(out_, c.bg, false);
            }
        } else {
            if (c.bold != bold_) {
                separate();
                out_ += c.bold ? "1" : "22";
            }
            if (c.fg != fg_) {
                separate();
                append_color(out_, c.fg, true);
            }
            if (c.bg != bg_) {
                separate();
                append_color(out_, c.bg, false);
            }
        }
        out_ += 'm';
        pen_known_ = true;
        fg_ = c.fg;
        bg_ = c.bg;
        bold_ = c.bold;
    }

    std::string& out_;
    std::size_t width_;
    bool row_known_ = false;
    bool column_known_ = false;
    std::size_t x_ = 0, y_ = 0;
    bool pen_known_ = false;
    Color fg_, bg_;
    bool bold_ = false;
};

} // namespace

void render_diff(const Buffer& before, const Buffer& after, std::string& out)
{
    const std::size_t width = after.width();
    const std::size_t height = after.height();
    if (before.width() != width || before.height() != height) return;
    Writer writer(out, width);
    for (std::size_t y = 0; y < height; ++y) {
        const Cell* old_row = &before.cells()[y * width];
        const Cell* new_row = &after.cells()[y * width];
        for (std::size_t x = 0; x < width; ++x) {
            // The common case: a narrow cell that did not change.
            if (new_row[x].width() == 1 && old_row[x].width() == 1 && new_row[x] == old_row[x]) continue;
            const Shown now = shown(new_row, x, width);
            if (now.covered || same(shown(old_row, x, width), now)) continue;
            writer.put(x, y, now);
        }
    }
}

} // namespace velto::term
