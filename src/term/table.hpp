#pragma once

// Tables and grids laid out to a width. Columns are measured from their
// cells; a table wider than the width shares the room its whole columns
// leave among its text columns so that its rows take the fewest lines
// (then break the fewest words, then the fewest header words, then the
// fewest outside fold columns), each text column down to a few cells. Whole
// values are never touched: whole columns, and whole cells, which keep their
// text column at least as wide. It is drawn so unless that takes more than
// k_narrowed_allowance times the window's rows of its natural width, one
// line a row, which the terminal wraps, each line (title and caption too)
// taking as many rows as the cells it is drawn in: a table that cannot fit,
// or whose rows would grow clearly taller, keeps its natural width. Drawn in
// a box style.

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
    text,   // words: wrapped at spaces; long words are broken where that saves lines
    whole,  // ids, numbers, addresses, times: never wrapped or broken, only cut by the column's own max_width
};

// The narrowest a text column gets, or its natural width when that is less; a whole cell keeps it wider.
inline constexpr int k_text_narrowest = 4;

// A table narrowed into the window is drawn so unless it takes more than this many times the window's rows its
// natural width takes, one line a row wrapped by the terminal: wrapped, its cells sit at shifting offsets and the
// window's edge cuts values and headers, which reads worse than the count of lines says.
inline constexpr double k_narrowed_allowance = 1.25;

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
    std::string header;  // markup; wrapped at spaces; a text column breaks its words where that saves lines,
                         // a whole one never
    Justify justify = Justify::left;
    std::string style = {};  // style words laid under every cell ("bold cyan")
    ColumnKind kind = ColumnKind::text;
    Overflow overflow = Overflow::ellipsis;  // fold: of two splits alike, the one breaking this column's words;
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

    // How narrow each column's content may be drawn (its words broken down to the floors), and its natural width.
    struct Room {
        int narrowest = 0;
        int natural = 0;
    };
    std::vector<Room> column_rooms() const;

    // Drawn with each column's content the given number of cells wide.
    std::vector<Text> render_columns(const std::vector<int>& widths) const;

private:
    // The paddings of the columns, and the cells they and the frame take together.
    struct Chrome {
        std::vector<int> left, right;
        int cells = 0;
    };

    // The width of each column's content.
    std::vector<int> layout(int width) const;
    // The lines the header and rows take, `row_lines` of content with their padding, and the rules.
    long body_lines(long row_lines) const;
    // Whether the table narrowed into a window `window` cells wide, taking `narrowed_screen` of its rows, is drawn
    // rather than the table at its natural `widths`, whose header and rows take `row_lines`: each line of that,
    // title and caption too, taking ⌈cells/window⌉ rows, its cells counted up to the last that shows.
    bool narrowed_wins(long narrowed_screen, const std::vector<int>& widths, long row_lines, int window) const;
    Room column_room(std::size_t column) const;
    Chrome chrome() const;
    void render_rows(std::vector<Text>& out, const std::vector<int>& widths) const;

    TableOptions m_options;
    std::vector<Column> m_columns;
    std::vector<Cell> m_headers;
    std::vector<std::vector<Cell>> m_rows;
};

}  // namespace term
