#pragma once

// A table column's header and cells measured once: the lines each takes at
// any width, the words that break there, and so the widths worth choosing
// between when the table shares out its room.

#include <cstddef>
#include <optional>
#include <vector>

#include "term/column_split.hpp"
#include "term/table.hpp"
#include "term/wrap_gauge.hpp"

namespace term {

class ColumnGauge {
public:
    // Column `index` of `rows`, its header first where one is given.
    ColumnGauge(const Column& column, const Cell* header, const std::vector<std::vector<Cell>>& rows,
                std::size_t index);

    std::size_t rows() const { return m_cells.size(); }

    // The lines row `row` (the header is row 0, where there is one) takes at `width`.
    int lines(std::size_t row, int width) const { return wrapped(row, width).lines; }

    Breaks breaks(int width) const;

    // Its widths from `narrowest` to `widest` where a row takes fewer lines or fewer words break.
    ColumnChoices choices(int narrowest, int widest, int natural) const;

private:
    // A cell that wraps has a gauge; one that never does takes its own lines.
    struct Entry {
        std::optional<WrapGauge> gauge;
        int lines = 1;
    };

    void add(const Text& text, bool wraps, std::vector<int>& words);
    WrapGauge::Wrapped wrapped(std::size_t row, int width) const;

    Overflow m_overflow;  // as the column wraps its cells
    bool m_folds;         // the column asked to fold: its words are the ones to break
    std::vector<Entry> m_cells;
    std::vector<int> m_cell_words;  // the widths of the words that may break, sorted
    std::vector<int> m_header_words;
};

}  // namespace term
