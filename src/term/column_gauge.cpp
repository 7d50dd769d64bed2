/*
 * Measures one table column for the room search. Each row becomes an Entry that either wraps
 * through a WrapGauge (the header and text cells not marked whole) or keeps its newline-counted
 * lines. Wrapping rows add their word widths to one of two sorted lists, one for cells and one for
 * the header. choices scans each row along the widths its gauge returns and reports every width
 * where a row's line count or the number of breaking words changes.
 */
#include "term/column_gauge.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace term {
namespace {

// Line counts are handed out as uint16_t, so each is capped at 65535.
constexpr int k_most_lines = std::numeric_limits<std::uint16_t>::max();

// Of widths in ascending order, how many are wider than `width`.
int wider_than(const std::vector<int>& sorted_widths, int width) {
    // upper_bound finds the first width above `width`: widths [2, 5, 5, 8] and width 5 give 1.
    return static_cast<int>(sorted_widths.end() - std::upper_bound(sorted_widths.begin(), sorted_widths.end(), width));
}

int line_count(const Text& text) {
    int lines = 1;
    for (const Span& span : text.spans())
        lines += static_cast<int>(std::count(span.text.begin(), span.text.end(), '\n'));
    return lines;
}

// From `width` on, a row takes `lines`.
struct Step {
    int width = 0;
    int lines = 0;
};

}  // namespace

ColumnGauge::ColumnGauge(const Column& column, const Cell* header, const std::vector<std::vector<Cell>>& rows,
                         std::size_t index)
    : m_overflow(column.max_width > 0 ? column.overflow : Overflow::fold), m_folds(column.overflow == Overflow::fold) {
    if (header != nullptr) add(header->text, true, m_header_words);
    for (const auto& row : rows) {
        // A row too short for this column counts as one line with no gauge.
        if (index >= row.size())
            m_cells.push_back({std::nullopt, 1});
        else
            add(row[index].text, column.kind == ColumnKind::text && !row[index].is_whole, m_cell_words);
    }
    // wider_than's binary search needs both lists sorted.
    std::sort(m_cell_words.begin(), m_cell_words.end());
    std::sort(m_header_words.begin(), m_header_words.end());
}

void ColumnGauge::add(const Text& text, bool wraps, std::vector<int>& words) {
    if (!wraps) {
        m_cells.push_back({std::nullopt, line_count(text)});
        return;
    }
    WrapGauge gauge(text);
    words.insert(words.end(), gauge.word_widths().begin(), gauge.word_widths().end());
    m_cells.push_back({std::move(gauge), 0});
}

WrapGauge::Wrapped ColumnGauge::wrapped(std::size_t row, int width) const {
    const Entry& cell = m_cells[row];
    if (cell.gauge) return cell.gauge->wrapped(width, m_overflow);
    return {.lines = cell.lines, .same_below = std::numeric_limits<int>::max()};
}

Breaks ColumnGauge::breaks(int width) const {
    const int words = wider_than(m_cell_words, width);
    return {.words = words, .header = wider_than(m_header_words, width), .unfolded = m_folds ? 0 : words};
}

ColumnChoices ColumnGauge::choices(int narrowest, int widest, int natural) const {
    widest = std::max(narrowest, widest);
    // Each row's lines as the widths where they change, found a wrap at a time; and every width from which a word
    // no longer breaks.
    std::vector<std::vector<Step>> steps(rows());
    std::vector<int> changes = {narrowest};
    for (std::size_t r = 0; r < rows(); ++r) {
        // Jumps to at.same_below, so each row is measured only at the widths its gauge returns; a
        // row without a gauge returns INT_MAX and ends after one measurement, and widest >=
        // narrowest gives every row at least one step.
        for (int width = narrowest; width <= widest;) {
            const WrapGauge::Wrapped at = wrapped(r, width);
            if (steps[r].empty() || steps[r].back().lines != at.lines) {
                steps[r].push_back({width, at.lines});
                changes.push_back(width);
            }
            width = at.same_below;
        }
    }
    // A word width inside (narrowest, widest] is also a choice, since the breaking-word counts
    // change there even when no line count does.
    for (const std::vector<int>* words : {&m_cell_words, &m_header_words})
        for (const int word : *words)
            if (word > narrowest && word <= widest) changes.push_back(word);
    std::sort(changes.begin(), changes.end());
    changes.erase(std::unique(changes.begin(), changes.end()), changes.end());

    ColumnChoices out;
    out.natural = natural;
    // Since changes ascend, each row's step index only moves forward: steps (3, 4 lines) and (6, 2
    // lines) give 4, 4, 2 at widths 3, 4, 6.
    std::vector<std::size_t> at_step(rows(), 0);
    for (const int width : changes) {
        std::vector<std::uint16_t> lines(rows());
        for (std::size_t r = 0; r < lines.size(); ++r) {
            std::size_t& k = at_step[r];
            while (k + 1 < steps[r].size() && steps[r][k + 1].width <= width) ++k;
            lines[r] = static_cast<std::uint16_t>(std::min(steps[r][k].lines, k_most_lines));
        }
        out.widths.push_back(width);
        out.lines.push_back(std::move(lines));
        out.breaks.push_back(breaks(width));
    }
    return out;
}

}  // namespace term
