#pragma once
// Styled text: spans make lines, lines make paragraphs.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.hpp"

namespace velto::term {

enum class Alignment { Left, Center, Right };

// A piece of text in one style. Built from a string literal or a
// std::string_view it only points at the text (constant texts cost nothing);
// built from a std::string it keeps its own copy.
class Span {
public:
    Style style;

    Span() = default;
    Span(const char* text, Style span_style = {}) : style(span_style), view_(text) {}
    Span(std::string_view text, Style span_style = {}) : style(span_style), view_(text) {}
    Span(std::string text, Style span_style = {}) : style(span_style), owned_(std::move(text)), owns_(true) {}

    std::string_view text() const { return owns_ ? std::string_view(owned_) : view_; }
    // Display columns.
    std::size_t width() const;

private:
    std::string_view view_;
    std::string owned_;
    bool owns_ = false;
};

// One row of spans. The line's style lies under each span's own style; its
// alignment, when set, wins over the paragraph's.
struct Line {
    std::vector<Span> spans{};
    Style style{};
    std::optional<Alignment> alignment{};

    Line() = default;
    Line(Span span) { spans.push_back(std::move(span)); }
    Line(std::vector<Span> s) : spans(std::move(s)) {}
    Line(std::initializer_list<Span> s) : spans(s) {}
    Line(const char* text, Style span_style = {}) : Line(Span(text, span_style)) {}
    Line(std::string text, Style span_style = {}) : Line(Span(std::move(text), span_style)) {}

    std::size_t width() const;
};

} // namespace velto::term
