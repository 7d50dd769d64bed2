/*
 * Lays an inner renderable out inside blank lines and cells, either filling the given width or
 * keeping the width the inner object's own lines need.
 */
#include "term/padding.hpp"

#include <algorithm>
#include <string>

namespace term {

// Negative counts give an empty line instead of failing, so callers may pass a width difference
// that came out below zero.
Text blanks(int count) { return Text::plain(std::string(static_cast<std::size_t>(std::max(count, 0)), ' ')); }

std::vector<Text> Padded::render(int width) const {
    // For a width of 20 with 2 cells each side the inner object gets 16; a natural width skips
    // that subtraction and never expands.
    const bool natural = width >= k_natural_width;  // passed on as it is: the inner object keeps its own width
    const int inner_width = natural ? width : std::max(1, width - m_padding.left - m_padding.right);
    std::vector<Text> inner = m_inner.render(inner_width);
    const bool expand = m_expand && !natural;
    // Without expansion the widest inner line sets the content width, so narrower lines are padded
    // up to it and every row has the same length.
    int content = expand ? inner_width : 0;
    if (!expand)
        for (const Text& line : inner) content = std::max(content, line.width());
    const int total = m_padding.left + content + m_padding.right;

    std::vector<Text> out;
    out.reserve(inner.size() + static_cast<std::size_t>(m_padding.top + m_padding.bottom));
    for (int i = 0; i < m_padding.top; ++i) out.push_back(blanks(total));
    for (const Text& line : inner) {
        Text padded = blanks(m_padding.left);
        padded.append(line);
        padded.append(blanks(content - line.width() + m_padding.right));
        out.push_back(std::move(padded));
    }
    for (int i = 0; i < m_padding.bottom; ++i) out.push_back(blanks(total));
    return out;
}

}  // namespace term
