/*
 * Draws content inside a box frame: a top edge that may carry the title, one framed row per
 * wrapped content line plus padding rows, and a bottom edge. The inner width is computed first,
 * and both edges and every row are built from it, so all lines come out equally wide. The border
 * style applies only to frame characters, never to the title or content.
 */
#include "term/panel.hpp"

#include <algorithm>

#include "utf8/utf8.hpp"

namespace term {
namespace {

void append_fill(Text& line, std::string_view fill, int count, const Style& style) {
    std::string run;
    for (int i = 0; i < count; ++i) run += fill;
    line.append(run, style);
}

}  // namespace

std::vector<Text> Panel::render(int width) const {
    const Box& box = *m_options.box;
    const Padding& pad = m_options.padding;
    const Style border =
        m_options.border_style.empty() ? Style{} : parse_style(m_options.border_style).value_or(Style{});
    const int edges = utf8::display_width(box.row.left) + utf8::display_width(box.row.right);
    const int chrome = edges + pad.left + pad.right;
    const Text title = Text::from_markup(m_options.title);

    int inner = std::max(1, width - chrome);
    if (!m_options.expand || width >= k_natural_width) {
        // Room for the title plus a space and a fill cell on each side, less the padding that
        // already counts toward the span; a 6-cell title with padding 1 and 1 needs an inner width
        // of 8, a span of 10.
        const int title_room = title.empty() ? 0 : title.width() + 4 - pad.left - pad.right;
        inner = std::clamp(std::max(m_content.width(), title_room), 1, inner);
    }
    const int span = inner + pad.left + pad.right;  // between the two corners

    std::vector<Text> out;
    Text top;
    top.append(box.top.left, border);
    // The title needs the two spaces around it, at least one fill cell on each side and at least
    // one cell of label, so spans under 5 get a plain edge.
    if (title.empty() || span < 5) {
        append_fill(top, box.top.fill, span, border);
    } else {
        const Text label = title.fit(std::min(title.width(), span - 4), Justify::left, Overflow::ellipsis);
        // Fill cells left after the label and its two spaces; with a span of 10 and a 6-cell label
        // that is 2, so centring puts 1 before and 1 after.
        const int rest = span - label.width() - 2;
        // Left and right justification each keep exactly one fill cell on the near side.
        const int before = m_options.title_justify == Justify::left    ? 1
                           : m_options.title_justify == Justify::right ? rest - 1
                                                                       : rest / 2;
        append_fill(top, box.top.fill, before, border);
        top.append(" ");
        top.append(label);
        top.append(" ");
        append_fill(top, box.top.fill, rest - before, border);
    }
    top.append(box.top.right, border);
    out.push_back(std::move(top));

    const auto framed = [&](const Text& content) {
        Text line;
        line.append(box.row.left, border);
        line.append(blanks(pad.left));
        line.append(content);
        line.append(blanks(pad.right));
        line.append(box.row.right, border);
        out.push_back(std::move(line));
    };
    for (int i = 0; i < pad.top; ++i) framed(blanks(inner));
    // Long words are folded rather than overflowing, and each line is fitted to the inner width so
    // the right edge lines up.
    for (const Text& line : m_content.wrap(inner, Overflow::fold)) framed(line.fit(inner));
    for (int i = 0; i < pad.bottom; ++i) framed(blanks(inner));

    Text bottom;
    bottom.append(box.bottom.left, border);
    append_fill(bottom, box.bottom.fill, span, border);
    bottom.append(box.bottom.right, border);
    out.push_back(std::move(bottom));
    return out;
}

}  // namespace term
