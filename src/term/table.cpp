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

Measure measure(const Text& text, bool no_wrap) {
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
    if (no_wrap) m.min = m.max;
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

std::vector<Table::Block> Table::layout(int width) const {
    const std::size_t n = m_columns.size();
    std::vector<Measure> measures(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Column& column = m_columns[i];
        Measure& m = measures[i];
        if (m_options.show_header) m = measure(m_headers[i], column.no_wrap);
        for (const auto& row : m_rows) {
            if (i >= row.size()) continue;
            const Measure cell = measure(row[i], column.no_wrap);
            m.min = std::max(m.min, cell.min);
            m.max = std::max(m.max, cell.max);
        }
        if (column.max_width > 0) {
            m.max = std::min(m.max, column.max_width);
            m.min = std::min(m.min, column.max_width);
        }
        m.max = std::max(m.max, column.min_width);
        m.min = std::max(m.min, column.min_width);
    }
    // The narrowest each column may get at each stage: words whole, then words of fold columns broken, then any
    // word broken (no-wrap columns last). Values are never cut short: what is narrowed is broken across lines.
    const auto floor = [&](std::size_t i, int stage) {
        const Column& column = m_columns[i];
        const int least = std::max(1, column.min_width);
        if (stage >= 3 || (stage == 2 && !column.no_wrap)) return least;
        if (column.no_wrap) return measures[i].max;
        if (stage == 1 && column.overflow == Overflow::fold) return least;
        return std::max(least, measures[i].min);
    };
    const auto needed = [&](const std::vector<std::size_t>& columns) {
        int cells = chrome(columns.size()).cells;
        for (const std::size_t i : columns) cells += std::min(measures[i].max, floor(i, 1));
        return cells;
    };
    const auto widths_of = [&](const std::vector<std::size_t>& columns) {
        const std::size_t k = columns.size();
        std::vector<int> widths(k);
        for (std::size_t j = 0; j < k; ++j) widths[j] = measures[columns[j]].max;
        const int available = std::max(0, width - chrome(k).cells);
        const int total = std::accumulate(widths.begin(), widths.end(), 0);
        if (total < available && m_options.expand && width < k_natural_width) {
            const int extra = available - total;
            for (std::size_t j = 0; j < k; ++j)
                widths[j] += extra / static_cast<int>(k) + (static_cast<int>(j) < extra % static_cast<int>(k) ? 1 : 0);
            return widths;
        }
        int excess = total - available;
        for (int stage = 0; stage < 4 && excess > 0; ++stage) {
            std::vector<int> floors(k);
            for (std::size_t j = 0; j < k; ++j) floors[j] = floor(columns[j], stage);
            shrink(widths, excess, floors);
        }
        return widths;
    };

    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    std::vector<std::vector<std::size_t>> groups;
    if (n < 3 || needed(all) <= width) {
        groups.push_back(all);
    } else {
        // Too wide even with every text wrapped: the columns go into blocks one under the other, each led by the
        // first column, so that every value stays whole.
        std::vector<std::size_t> current{0};
        for (std::size_t i = 1; i < n; ++i) {
            std::vector<std::size_t> candidate = current;
            candidate.push_back(i);
            if (current.size() > 1 && needed(candidate) > width) {
                groups.push_back(std::move(current));
                current = {0, i};
            } else {
                current = std::move(candidate);
            }
        }
        groups.push_back(std::move(current));
    }
    std::vector<Block> blocks;
    for (std::vector<std::size_t>& columns : groups) {
        std::vector<int> widths = widths_of(columns);
        blocks.push_back(Block{std::move(columns), std::move(widths)});
    }
    return blocks;
}

Table::Chrome Table::chrome(std::size_t count) const {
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
    const std::vector<Block> blocks = layout(width);
    int widest = 0;
    for (const Block& block : blocks)
        widest = std::max(
            widest, chrome(block.columns.size()).cells + std::accumulate(block.widths.begin(), block.widths.end(), 0));
    std::vector<Text> out;
    add_label(out, m_options.title, m_options.title_style, m_options.title_justify, widest);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b > 0) out.emplace_back();
        render_block(out, blocks[b]);
    }
    add_label(out, m_options.caption, m_options.caption_style, m_options.caption_justify, widest);
    return out;
}

void Table::render_block(std::vector<Text>& out, const Block& block) const {
    const std::size_t n = block.columns.size();
    const Box* box = m_options.box;
    const Style border = style_of(m_options.border_style).value_or(Style{});
    const Chrome sides = chrome(n);
    const std::vector<int>& widths = block.widths;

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
            const std::size_t at = block.columns[i];
            const Column& column = m_columns[at];
            Text cell = at < cells_of_row.size() ? cells_of_row[at] : Text();
            cell = with_base(std::move(cell), style_of(header ? m_options.header_style : column.style));
            // Only a width the column asked for may cut a value short; any other narrowing breaks it across lines.
            const bool limited = column.max_width > 0;
            std::vector<Text> lines = column.no_wrap && (limited || cell.width() <= widths[i])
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
