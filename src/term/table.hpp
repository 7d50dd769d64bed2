#pragma once

// Tables and grids laid out to a width: columns measured from their cells,
// text columns shrunk by wrapping words, whole values never touched; a table
// still too wide is drawn at the width it needs and the terminal wraps its
// lines. Drawn in a box style.

#include <string>
#include <string_view>
#include <vector>

#include "term/box.hpp"
#include "term/padding.hpp"
#include "term/renderable.hpp"
#include "term/text.hpp"

namespace term {

// What a column holds, and so how it may be narrowed.
enum class ColumnKind {
    text,   // words: wrapped at spaces; a long word is broken only to bring the column down to its narrowest
    whole,  // ids, numbers, addresses, times: never wrapped or broken, only cut by the column's own max_width
};

// The narrowest a text column gets by breaking words; its header's longest word may keep it wider.
inline constexpr int k_text_narrowest = 10;

struct Column {
    std::string header;  // markup; wrapped at spaces, never inside a word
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

    // One row of markup cells; missing cells are empty. More cells than columns is an error.
    Table& add_row(const std::vector<std::string>& cells);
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

    // The width of each column's content.
    std::vector<int> layout(int width) const;
    Chrome chrome() const;
    void render_rows(std::vector<Text>& out, const std::vector<int>& widths) const;

    TableOptions m_options;
    std::vector<Column> m_columns;
    std::vector<Text> m_headers;
    std::vector<std::vector<Text>> m_rows;
};

}  // namespace term
