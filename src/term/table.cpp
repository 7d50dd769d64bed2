/*
 * Lays a table out in columns and draws it. Layout measures each column's natural and narrowest
 * width from its cells and header. It then spreads spare room evenly when expanding, keeps the
 * natural widths, or narrows the columns with split_room over choices from ColumnGauge. Narrowing
 * is kept only when its screen rows stay within k_narrowed_allowance of what the terminal takes
 * wrapping the natural table. Drawing emits the title, top rule, header, head rule, padded rows,
 * bottom rule and caption in that order, with chrome() giving the padding and frame cells.
 */
#include "term/table.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "term/column_gauge.hpp"
#include "term/column_split.hpp"
#include "term/wrap_gauge.hpp"
#include "utf8/utf8.hpp"

namespace term {
namespace {

struct Measure {
    int min = 0;  // the widest word: narrower, words break
    int max = 0;  // the widest line
};

// Words end at a space or newline, and a line's width counts one cell per space; a word running
// from one span into the next counts as one word. For "ab cd\nefg" the words give 2, 2 and 3 and
// the lines give 5 and 3, so min is 3 and max is 5.
Measure measure(const Text& text) {
    Measure m;
    int line = 0;
    int word = 0;
    for (const Span& span : text.spans()) {
        std::string_view rest = span.text;
        while (!rest.empty()) {
            const std::size_t end = rest.find_first_of(" \n");
            const int w = utf8::display_width(rest.substr(0, end));
            word += w;
            line += w;
            if (end == std::string_view::npos) break;
            m.min = std::max(m.min, word);
            word = 0;
            if (rest[end] == '\n') {
                m.max = std::max(m.max, line);
                line = 0;
            } else {
                ++line;
            }
            rest.remove_prefix(end + 1);
        }
    }
    m.min = std::max(m.min, word);
    m.max = std::max(m.max, line);
    return m;
}

std::optional<Style> style_of(std::string_view words) {
    if (words.empty()) return std::nullopt;
    return parse_style(words);
}

Text with_base(Text text, const std::optional<Style>& base) {
    if (base) text.apply_base(*base);
    return text;
}

// A count of zero or below appends an empty run.
void append_repeated(Text& line, std::string_view piece, int count, const Style& style) {
    std::string run;
    run.reserve(piece.size() * static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) run += piece;
    line.append(run, style);
}

// Title and caption lines: wrapped to the table's width and placed in it.
void add_label(std::vector<Text>& out, const std::string& markup, const std::string& style, Justify justify,
               int width) {
    if (markup.empty()) return;
    const Text label = with_base(Text::from_markup(markup), style_of(style));
    for (const Text& line : label.wrap(width, Overflow::fold)) out.push_back(line.fit(width, justify));
}

}  // namespace

// This builds a bare grid: no frame, no header, no padding at the outer edges, and neighbouring
// paddings collapsed into one gap.
Table Table::grid(Padding padding) {
    return Table(TableOptions{
        .box = nullptr, .show_header = false, .padding = padding, .pad_edge = false, .collapse_padding = true});
}

Cell Cell::whole(std::string_view markup) {
    Cell cell(Text::from_markup(markup));
    cell.is_whole = true;
    return cell;
}

Table& Table::add_column(Column column) {
    // Headers are kept as cells beside the columns, so the header can be laid out and drawn like a
    // row.
    m_headers.emplace_back(column.header);
    m_columns.push_back(std::move(column));
    return *this;
}

Table& Table::add_row(std::vector<Cell> cells) {
    // A row may have fewer cells than there are columns; the missing ones are drawn blank.
    if (cells.size() > m_columns.size())
        throw std::invalid_argument("a table row has more cells than the table has columns");
    m_rows.push_back(std::move(cells));
    return *this;
}

Table& Table::add_styled_row(std::vector<Text> cells) {
    std::vector<Cell> row;
    row.reserve(cells.size());
    for (Text& cell : cells) row.emplace_back(std::move(cell));
    return add_row(std::move(row));
}

std::vector<int> Table::layout(int width) const {
    const std::size_t n = m_columns.size();
    const std::vector<Room> rooms = column_rooms();
    std::vector<int> widths(n);
    for (std::size_t i = 0; i < n; ++i) widths[i] = rooms[i].natural;
    const int frame = chrome().cells;
    const int available = std::max(0, width - frame);
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    // Spare room is shared out evenly, and the first extra % k columns take one cell more: 7 spare
    // cells over 3 columns add 3, 2 and 2. At k_natural_width or wider, nothing expands.
    if (total < available && m_options.expand && width < k_natural_width) {
        const int extra = available - total;
        const int k = static_cast<int>(n);
        for (std::size_t j = 0; j < n; ++j) widths[j] += extra / k + (static_cast<int>(j) < extra % k ? 1 : 0);
        return widths;
    }
    // Narrowing that cannot bring the table inside the width would only make its rows taller: it keeps its
    // natural width, and the terminal wraps its lines.
    int narrowest = 0;
    for (const Room& room : rooms) narrowest += room.narrowest;
    // Natural widths that fit need no narrowing.
    if (total <= available || narrowest > available) return widths;

    std::vector<ColumnGauge> gauges;
    std::vector<ColumnChoices> choices;
    gauges.reserve(n);
    choices.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        gauges.emplace_back(m_columns[i], m_options.show_header ? &m_headers[i] : nullptr, m_rows, i);
        // As wide as the others at their narrowest leave room for, and no wider than it needs.
        const int widest = std::min(rooms[i].natural, available - (narrowest - rooms[i].narrowest));
        choices.push_back(gauges[i].choices(rooms[i].narrowest, widest, rooms[i].natural));
    }
    RoomSplit narrowed = split_room(choices, available);

    // At its natural width the terminal wraps each line over as many rows of the window as it shows cells: the
    // narrowed table is drawn unless it takes clearly more.
    long natural_lines = 0;
    // Counts the text lines of each gauged row at the natural widths, each row being as tall as
    // its tallest cell.
    for (std::size_t r = 0; r < gauges.front().rows(); ++r) {
        int tallest = 0;
        for (std::size_t i = 0; i < n; ++i) tallest = std::max(tallest, gauges[i].lines(r, widths[i]));
        natural_lines += tallest;
    }
    const int narrowed_width = frame + std::accumulate(narrowed.widths.begin(), narrowed.widths.end(), 0);
    const auto label_lines = [&](const std::string& markup) {
        return markup.empty() ? 0 : WrapGauge(Text::from_markup(markup)).lines(narrowed_width);
    };
    // The narrowed table's screen rows are its body plus the title and caption, wrapped to its own
    // width.
    const long narrowed_screen =
        body_lines(narrowed.lines) + label_lines(m_options.title) + label_lines(m_options.caption);
    return narrowed_wins(narrowed_screen, widths, natural_lines, width) ? std::move(narrowed.widths) : widths;
}

// Each row, the header included, adds its top and bottom padding (negative counts as zero), and a
// frame adds its shown top, bottom and head rules. With 3 rows plus a header, bottom padding 1 and
// all three rules, the result is row_lines + 4 + 3.
long Table::body_lines(long row_lines) const {
    const long rows = static_cast<long>(m_rows.size()) + (m_options.show_header ? 1 : 0);
    long lines = row_lines + rows * (std::max(m_options.padding.top, 0) + std::max(m_options.padding.bottom, 0));
    if (const Box* box = m_options.box; box != nullptr) {
        lines += (box->top.shown() ? 1 : 0) + (box->bottom.shown() ? 1 : 0);
        if (m_options.show_header && box->head_rule.shown()) ++lines;
    }
    return lines;
}

// Estimates the natural table's screen rows as the terminal would wrap it, a line of n cells
// taking ceil(n / window) rows and at least one: at 130 cells in an 80-cell window, each line
// takes 2. The narrowed table wins when its own rows are at most k_narrowed_allowance times that.
bool Table::narrowed_wins(long narrowed_screen, const std::vector<int>& widths, long row_lines, int window) const {
    const auto within = [&](long natural_screen) {
        return static_cast<double>(narrowed_screen) <= k_narrowed_allowance * static_cast<double>(natural_screen);
    };
    const int drawn = chrome().cells + std::accumulate(widths.begin(), widths.end(), 0);
    const auto rows_of = [window](int cells) { return std::max(1L, (static_cast<long>(cells) + window - 1) / window); };
    const auto screen_of = [&](const std::vector<Text>& lines) {
        long screen = 0;
        for (const Text& line : lines) screen += rows_of(line.without_trailing_blanks().width());
        return screen;
    };
    std::vector<Text> labels;
    add_label(labels, m_options.title, m_options.title_style, m_options.title_justify, drawn);
    add_label(labels, m_options.caption, m_options.caption_style, m_options.caption_justify, drawn);
    const long label_screen = screen_of(labels);
    const long body = body_lines(row_lines);
    // A frame closed on the right draws its rules and every line of its rows all the way across.
    const Box* box = m_options.box;
    if (box != nullptr && !box->row.right.empty() && (!m_options.show_header || !box->head.right.empty()))
        return within(label_screen + body * rows_of(drawn));
    // Any other line shows only up to its last cell that is not a blank: one row of the window at least, as many
    // as the whole width at most. The rows are drawn to be counted only where those bounds leave the choice open.
    if (within(label_screen + body)) return true;
    if (!within(label_screen + body * rows_of(drawn))) return false;
    std::vector<Text> lines;
    render_rows(lines, widths);
    return within(label_screen + screen_of(lines));
}

std::vector<Table::Room> Table::column_rooms() const {
    std::vector<Room> rooms;
    rooms.reserve(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) rooms.push_back(column_room(i));
    return rooms;
}

// The natural width is the widest cell or header line. The narrowest is the widest cell that may
// not wrap. For a whole column it is raised to the header's widest word, and for any other column
// to min(natural, k_text_narrowest). Cells that a short row lacks are skipped.
Table::Room Table::column_room(std::size_t i) const {
    const Column& column = m_columns[i];
    int wrapping = 0;  // the widest line of a cell that may wrap
    int whole = 0;     // the widest line of a cell that may not
    for (const auto& row : m_rows) {
        if (i >= row.size()) continue;
        const int cell = measure(row[i].text).max;
        if (column.kind == ColumnKind::whole || row[i].is_whole)
            whole = std::max(whole, cell);
        else
            wrapping = std::max(wrapping, cell);
    }
    const Measure header = m_options.show_header ? measure(m_headers[i].text) : Measure{};
    Room room;
    room.natural = std::max({wrapping, whole, header.max});
    // A whole column's header wraps only between its words.
    room.narrowest = column.kind == ColumnKind::whole ? std::max(whole, header.min)
                                                      : std::max(whole, std::min(room.natural, k_text_narrowest));
    // max_width caps both widths and min_width is applied after it, so min_width wins where the
    // two conflict.
    for (int* w : {&room.natural, &room.narrowest}) {
        if (column.max_width > 0) *w = std::min(*w, column.max_width);
        *w = std::max(*w, column.min_width);
    }
    return room;
}

// Sums per-column padding and frame cells. Without pad_edge the outermost sides get none. With
// collapse_padding a left padding shrinks by the previous right one, so left 1 and right 1 leave
// one blank between columns instead of two. A frame adds the row's left and right edges and a
// divider between each pair of columns.
Table::Chrome Table::chrome() const {
    const std::size_t count = m_columns.size();
    Chrome c;
    c.left.resize(count);
    c.right.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        int l = m_options.padding.left;
        int r = m_options.padding.right;
        if (!m_options.pad_edge) {
            if (i == 0) l = 0;
            if (i + 1 == count) r = 0;
        }
        if (m_options.collapse_padding && i > 0) l = std::max(0, l - c.right[i - 1]);
        c.left[i] = l;
        c.right[i] = r;
        c.cells += l + r;
    }
    if (const Box* box = m_options.box; box != nullptr && count > 0) {
        const auto cells = [](std::string_view s) { return utf8::display_width(s); };
        c.cells += cells(box->row.left) + cells(box->row.right) + static_cast<int>(count - 1) * cells(box->row.divider);
    }
    return c;
}

std::vector<Text> Table::render(int width) const {
    // An empty table draws nothing, its title and caption included.
    if (m_columns.empty()) return {};
    return render_columns(layout(width));
}

std::vector<Text> Table::render_columns(const std::vector<int>& widths) const {
    if (m_columns.empty()) return {};
    // Labels are wrapped to the width actually drawn, padding and frame included, not to the
    // window.
    const int drawn = chrome().cells + std::accumulate(widths.begin(), widths.end(), 0);
    std::vector<Text> out;
    add_label(out, m_options.title, m_options.title_style, m_options.title_justify, drawn);
    render_rows(out, widths);
    add_label(out, m_options.caption, m_options.caption_style, m_options.caption_justify, drawn);
    return out;
}

void Table::render_rows(std::vector<Text>& out, const std::vector<int>& widths) const {
    const std::size_t n = m_columns.size();
    const Box* box = m_options.box;
    const Style border = style_of(m_options.border_style).value_or(Style{});
    const Chrome sides = chrome();

    const auto rule = [&](const Box::Rule& r) {
        Text line;
        line.append(r.left, border);
        for (std::size_t i = 0; i < n; ++i) {
            // A rule fills each column's padding and width, with a cross between columns.
            append_repeated(line, r.fill, sides.left[i] + widths[i] + sides.right[i], border);
            if (i + 1 < n) line.append(r.cross, border);
        }
        line.append(r.right, border);
        out.push_back(std::move(line));
    };
    const Padding& pad = m_options.padding;
    // Styles are read once, and a cell is copied only to lay one under it.
    const std::optional<Style> header_base = style_of(m_options.header_style);
    std::vector<std::optional<Style>> column_bases;
    column_bases.reserve(n);
    for (const Column& column : m_columns) column_bases.push_back(style_of(column.style));
    const Text none;
    const auto row = [&](const std::vector<Cell>& cells_of_row, const Box::Edges* edges, bool header) {
        std::vector<std::vector<Text>> columns(n);
        std::size_t height = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Column& column = m_columns[i];
            const bool given = i < cells_of_row.size();
            // Header cells always wrap; a body cell stays whole when its column or the cell itself
            // says so.
            const bool whole = !header && (column.kind == ColumnKind::whole || (given && cells_of_row[i].is_whole));
            const Text& text = given ? cells_of_row[i].text : none;
            const std::optional<Style>& base = header ? header_base : column_bases[i];
            const Text styled = base ? with_base(text, base) : Text();
            const Text& cell = base ? styled : text;
            // Only a width the column asked for may cut a value short; any other narrowing of text breaks it
            // across lines.
            const bool limited = column.max_width > 0;
            // Whole cells keep their own line breaks and are not wrapped to the column's width.
            columns[i] = whole ? cell.lines() : cell.wrap(widths[i], limited ? column.overflow : Overflow::fold);
            height = std::max(height, columns[i].size());
        }
        // Negative padding counts as zero. Each row is top padding, then its tallest column's
        // lines, then bottom padding, with shorter columns filled with blanks.
        const std::size_t top = static_cast<std::size_t>(std::max(pad.top, 0));
        const std::size_t total = top + height + static_cast<std::size_t>(std::max(pad.bottom, 0));
        for (std::size_t k = 0; k < total; ++k) {
            Text line;
            if (edges != nullptr) line.append(edges->left, border);
            for (std::size_t i = 0; i < n; ++i) {
                line.append_blanks(sides.left[i]);
                const std::vector<Text>& lines = columns[i];
                if (k >= top && k - top < lines.size())
                    line.append_fitted(lines[k - top], widths[i], m_columns[i].justify);
                else
                    line.append_blanks(widths[i]);
                line.append_blanks(sides.right[i]);
                if (edges != nullptr && i + 1 < n) line.append(edges->divider, border);
            }
            if (edges != nullptr) line.append(edges->right, border);
            out.push_back(std::move(line));
        }
    };

    // Rules come only at the top, under the header and at the bottom; rows follow each other with
    // no rule between them.
    if (box != nullptr && box->top.shown()) rule(box->top);
    if (m_options.show_header) {
        row(m_headers, box != nullptr ? &box->head : nullptr, true);
        if (box != nullptr && box->head_rule.shown()) rule(box->head_rule);
    }
    for (const auto& cells_of_row : m_rows) row(cells_of_row, box != nullptr ? &box->row : nullptr, false);
    if (box != nullptr && box->bottom.shown()) rule(box->bottom);
}

}  // namespace term
