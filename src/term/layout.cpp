/*
 * Sizes every part first against one shared budget, room, which each step draws from through give,
 * so earlier steps and earlier parts win when space is short; a last pass places the parts in
 * order and clamps them to the area's end.
 */
#include "term/layout.hpp"

#include <algorithm>

namespace velto::term {

void split_into(Rect area, Direction direction, std::span<const Constraint> constraints, std::uint16_t spacing,
                Rect* out)
{
    using Kind = Constraint::Kind;
    const std::size_t n = constraints.size();
    if (n == 0) return;
    const bool vertical = direction == Direction::Vertical;
    const std::uint32_t total = vertical ? area.height : area.width;
    // Computed in 64 bits so spacing times n - 1 cannot wrap; gaps that use up the whole size
    // leave nothing for the parts.
    const std::uint64_t gaps = std::uint64_t{spacing} * (n - 1);
    const std::uint32_t available = gaps >= total ? 0 : static_cast<std::uint32_t>(total - gaps);

    std::vector<std::uint32_t> size(n, 0);
    std::uint32_t room = available;
    auto give = [&](std::size_t i, std::uint64_t want) {
        const auto got = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, room));
        size[i] += got;
        room -= got;
    };

    for (std::size_t i = 0; i < n; ++i)
        if (constraints[i].kind == Kind::Length) give(i, constraints[i].value);

    std::uint64_t percent_sum = 0, percent_end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (constraints[i].kind != Kind::Percentage) continue;
        percent_sum += std::min<std::uint16_t>(constraints[i].value, 100);
        const std::uint64_t end = std::uint64_t{available} * percent_sum / 100;
        // Each part takes the difference between successive cumulative floors: 33, 33 and 34 of 10
        // give ends 3, 6 and 10, so shares 3, 3 and 4.
        give(i, end - percent_end);
        percent_end = end;
    }

    std::size_t min_parts = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (constraints[i].kind != Kind::Min) continue;
        give(i, constraints[i].value);
        ++min_parts;
    }

    std::uint64_t weight_total = 0;
    for (const Constraint& c : constraints)
        if (c.kind == Kind::Fill) weight_total += c.value;
    // Fixed before the Fill loop because give shrinks room as it goes, while every weight must
    // divide the same slack.
    const std::uint32_t slack = room;
    if (weight_total > 0) {
        std::uint64_t weight_sum = 0, fill_end = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (constraints[i].kind != Kind::Fill) continue;
            weight_sum += constraints[i].value;
            const std::uint64_t end = std::uint64_t{slack} * weight_sum / weight_total;
            give(i, end - fill_end);
            fill_end = end;
        }
    } else if (min_parts > 0) {
        const std::uint32_t share = slack / static_cast<std::uint32_t>(min_parts);
        std::uint32_t extra = slack % static_cast<std::uint32_t>(min_parts);
        for (std::size_t i = 0; i < n; ++i) {
            if (constraints[i].kind != Kind::Min) continue;
            // For example, slack 7 over three Min parts gives share 2 and extra 1, so they get 3,
            // 2 and 2 on top of their minimum.
            give(i, share + (extra > 0 ? 1 : 0));
            if (extra > 0) --extra;
        }
    }

    const std::uint32_t start = vertical ? area.y : area.x;
    const std::uint32_t end = start + total;
    std::uint32_t pos = start;
    for (std::size_t i = 0; i < n; ++i) {
        // pos can pass the end only through the gaps, and then available was 0, so such parts come
        // out as empty rectangles at the area's end.
        const auto at = static_cast<std::uint16_t>(std::min(pos, end));
        const auto length = static_cast<std::uint16_t>(size[i]);
        out[i] = vertical ? Rect{area.x, at, area.width, length} : Rect{at, area.y, length, area.height};
        pos = std::min<std::uint32_t>(end, pos + size[i] + spacing);
    }
}

} // namespace velto::term
