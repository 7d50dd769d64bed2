#pragma once

// Tables and grids laid out to a width. Columns are measured from their
// cells; a table wider than the width narrows its text columns, the widest
// first, until it fits: first by wrapping their words, then by breaking a
// cell's long words (fold columns before the others), then a header's words,
// down to a few cells each. Whole values are never touched: whole columns,
// and whole cells, which keep their text column at least as wide. A table
// that cannot fit even so is drawn at its natural width, one line a row, and
// the terminal wraps its lines. Drawn in a box style.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/box.hpp"
#include "term/padding.hpp"
#include "term/renderable.hpp"
#include "term/text.hpp"

namespace term {

// What a column holds, and so how it may be narrowed.
enum class ColumnKind {
    text,   // words: wrapped at spaces; long words are broken only when the table cannot fit otherwise
    whole,  // ids, numbers, addresses, times: never wrapped or broken, only cut by the column's own max_width
};

// The narrowest a text column gets, or its natural width when that is less; a whole cell keeps it wider.
inline constexpr int k_text_narrowest = 4;

// One cell of a row, from markup. A whole cell holds one value that stays on one line, as in a whole column: an
// id shown where a text column has names when the name is missing.
struct Cell {
    // Not explicit: a row is written as the list of its texts.
    Cell(const char* markup) : text(Text::from_markup(markup)) {}
    Cell(const std::string& markup) : text(Text::from_markup(markup)) {}
    explicit Cell(Text styled) : text(std::move(styled)) {}
    static Cell whole(std::string_view markup);

    Text text;
    bool is_whole = false;
};

struct Column {
    std::string header;  // markup; wrapped at spaces; a text column breaks its words last, a whole one never
    Justify justify = Justify::left;
    std::string style = {};  // style words laid under every cell ("bold cyan")
    ColumnKind kind = ColumnKind::text;
    Overflow overflow = Overflow::ellipsis;  // fold: long words break before those of other text columns;
                                             // ellipsis: a value longer than max_width ends in "…" (nothing
                                             // else is ever cut)
    int min_width = 0;                       // cells of content, at least
    int max_width = 0;                       // cells of content, at most; 0: no limit
};

struct TableOptions {
    std::string title = {};  // markup above the table
    Justify title_justify = Justify::center;
    std::string title_style = {};
    std::string caption = {};  // markup below the table
    Justify caption_justify = Justify::center;
    std::string caption_style = "dim";
    std::string header_style = "bold";
    std::string border_style = {};
    const Box* box = &k_box_heavy_head;  // nullptr: no lines at all
    bool show_header = true;
    Padding padding = {0, 1};       // around every cell
    bool pad_edge = true;           // false: the outer sides of the outer columns get no padding
    bool collapse_padding = false;  // neighbouring paddings overlap: columns are the larger one apart
    bool expand = false;            // fill the whole width
};

class Table : public Renderable {
public:
    explicit Table(TableOptions options = {}) : m_options(std::move(options)) {}

    // A borderless table without header whose columns are `padding` apart, with none at the outer edges.
    static Table grid(Padding padding = {0, 1});

    Table& add_column(Column column);

    // One row of cells; missing cells are empty. More cells than columns is an error.
    Table& add_row(std::vector<Cell> cells);
    // The same with cells already styled.
    Table& add_styled_row(std::vector<Text> cells);

    std::size_t row_count() const { return m_rows.size(); }

    std::vector<Text> render(int width) const override;

private:
    // The paddings of the columns, and the cells they and the frame take together.
    struct Chrome {
        std::vector<int> left, right;
        int cells = 0;
    };

    // How far a column may narrow: its natural width, then its floor while words wrap, once a cell's words
    // break, and once its header's words break too.
    struct Bounds {
        int natural = 0;
        int words = 0;
        int cell_words = 0;
        int narrowest = 0;
    };

    // The width of each column's content.
    std::vector<int> layout(int width) const;
    Bounds column_bounds(std::size_t column) const;
    Chrome chrome() const;
    void render_rows(std::vector<Text>& out, const std::vector<int>& widths) const;

    TableOptions m_options;
    std::vector<Column> m_columns;
    std::vector<Cell> m_headers;
    std::vector<std::vector<Cell>> m_rows;
};

}  // namespace term
