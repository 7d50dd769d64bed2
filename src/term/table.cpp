#include "term/table.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "utf8/utf8.hpp"

namespace term {
namespace {

struct Measure {
    int min = 0;  // the widest word: narrower, words break
    int max = 0;  // the widest line
};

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

void append_repeated(Text& line, std::string_view piece, int count, const Style& style) {
    std::string run;
    run.reserve(piece.size() * static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) run += piece;
    line.append(run, style);
}

// Takes cells from the widest column above its floor until `excess` is gone.
void shrink(std::vector<int>& widths, int& excess, const std::vector<int>& floors) {
    while (excess > 0) {
        int best = -1;
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (widths[i] > floors[i] && (best < 0 || widths[i] >= widths[static_cast<std::size_t>(best)]))
                best = static_cast<int>(i);
        if (best < 0) return;
        --widths[static_cast<std::size_t>(best)];
        --excess;
    }
}

// Title and caption lines: wrapped to the table's width and placed in it.
void add_label(std::vector<Text>& out, const std::string& markup, const std::string& style, Justify justify,
               int width) {
    if (markup.empty()) return;
    const Text label = with_base(Text::from_markup(markup), style_of(style));
    for (const Text& line : label.wrap(width, Overflow::fold)) out.push_back(line.fit(width, justify));
}

}  // namespace

Table Table::grid(Padding padding) {
    return Table(TableOptions{
        .box = nullptr, .show_header = false, .padding = padding, .pad_edge = false, .collapse_padding = true});
}

Table& Table::add_column(Column column) {
    m_headers.push_back(Text::from_markup(column.header));
    m_columns.push_back(std::move(column));
    return *this;
}

Table& Table::add_row(const std::vector<std::string>& cells) {
    std::vector<Text> texts;
    texts.reserve(cells.size());
    for (const std::string& cell : cells) texts.push_back(Text::from_markup(cell));
    return add_styled_row(std::move(texts));
}

Table& Table::add_styled_row(std::vector<Text> cells) {
    if (cells.size() > m_columns.size())
        throw std::invalid_argument("a table row has more cells than the table has columns");
    m_rows.push_back(std::move(cells));
    return *this;
}

std::vector<int> Table::layout(int width) const {
    const std::size_t n = m_columns.size();
    // Per column: its natural width, and the narrowest it may get keeping words whole and breaking them; a
    // header's words are never broken.
    std::vector<int> natural(n), words(n), narrowest(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Column& column = m_columns[i];
        const bool whole = column.kind == ColumnKind::whole;
        Measure cells;
        for (const auto& row : m_rows) {
            if (i >= row.size()) continue;
            const Measure cell = measure(row[i]);
            cells.min = std::max(cells.min, cell.min);
            cells.max = std::max(cells.max, cell.max);
        }
        const Measure header = m_options.show_header ? measure(m_headers[i]) : Measure{};
        natural[i] = std::max(cells.max, header.max);
        if (whole) {
            words[i] = narrowest[i] = std::max(cells.max, header.min);
        } else {
            narrowest[i] = std::max(header.min, std::min(natural[i], k_text_narrowest));
            words[i] = std::max(cells.min, narrowest[i]);
        }
        for (int* w : {&natural[i], &words[i], &narrowest[i]}) {
            if (column.max_width > 0) *w = std::min(*w, column.max_width);
            *w = std::max(*w, column.min_width);
        }
    }

    std::vector<int> widths = natural;
    const int available = std::max(0, width - chrome().cells);
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    if (total < available && m_options.expand && width < k_natural_width) {
        const int extra = available - total;
        const int k = static_cast<int>(n);
        for (std::size_t j = 0; j < n; ++j) widths[j] += extra / k + (static_cast<int>(j) < extra % k ? 1 : 0);
        return widths;
    }
    // Words are wrapped first; then long words break, in fold columns before the others. What is still too
    // wide stays so: the terminal wraps the lines rather than a value being broken or cut.
    int excess = total - available;
    for (int stage = 0; stage < 3 && excess > 0; ++stage) {
        std::vector<int> floors(n);
        for (std::size_t j = 0; j < n; ++j) {
            const bool breaks = stage == 2 || (stage == 1 && m_columns[j].overflow == Overflow::fold);
            floors[j] = breaks ? narrowest[j] : words[j];
        }
        shrink(widths, excess, floors);
    }
    return widths;
}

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
    if (m_columns.empty()) return {};
    const std::vector<int> widths = layout(width);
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
            append_repeated(line, r.fill, sides.left[i] + widths[i] + sides.right[i], border);
            if (i + 1 < n) line.append(r.cross, border);
        }
        line.append(r.right, border);
        out.push_back(std::move(line));
    };
    const Padding& pad = m_options.padding;
    const auto row = [&](const std::vector<Text>& cells_of_row, const Box::Edges* edges, bool header) {
        std::vector<std::vector<Text>> columns(n);
        std::size_t height = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Column& column = m_columns[i];
            Text cell = i < cells_of_row.size() ? cells_of_row[i] : Text();
            cell = with_base(std::move(cell), style_of(header ? m_options.header_style : column.style));
            // Only a width the column asked for may cut a value short; any other narrowing of text breaks it
            // across lines.
            const bool limited = column.max_width > 0;
            std::vector<Text> lines = !header && column.kind == ColumnKind::whole
                                          ? cell.lines()
                                          : cell.wrap(widths[i], limited ? column.overflow : Overflow::fold);
            for (Text& line : lines) line = line.fit(widths[i], column.justify, Overflow::ellipsis);
            height = std::max(height, lines.size());
            columns[i] = std::move(lines);
        }
        const std::size_t top = static_cast<std::size_t>(std::max(pad.top, 0));
        const std::size_t total = top + height + static_cast<std::size_t>(std::max(pad.bottom, 0));
        for (std::size_t k = 0; k < total; ++k) {
            Text line;
            if (edges != nullptr) line.append(edges->left, border);
            for (std::size_t i = 0; i < n; ++i) {
                line.append(blanks(sides.left[i]));
                const std::vector<Text>& lines = columns[i];
                if (k >= top && k - top < lines.size())
                    line.append(lines[k - top]);
                else
                    line.append(blanks(widths[i]));
                line.append(blanks(sides.right[i]));
                if (edges != nullptr && i + 1 < n) line.append(edges->divider, border);
            }
            if (edges != nullptr) line.append(edges->right, border);
            out.push_back(std::move(line));
        }
    };

    if (box != nullptr && box->top.shown()) rule(box->top);
    if (m_options.show_header) {
        row(m_headers, box != nullptr ? &box->head : nullptr, true);
        if (box != nullptr && box->head_rule.shown()) rule(box->head_rule);
    }
    for (const auto& cells_of_row : m_rows) row(cells_of_row, box != nullptr ? &box->row : nullptr, false);
    if (box != nullptr && box->bottom.shown()) rule(box->bottom);
}

}  // namespace term
