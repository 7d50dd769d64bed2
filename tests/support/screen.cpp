/*
 * Emulates a terminal's text grid well enough to read back what a program showed. feed parses
 * bytes into cursor moves, erases and glyphs placed in cells, and carries an unfinished escape
 * sequence or character over to the next call. Each cell holds one glyph's bytes, with an empty
 * cell after a wide glyph, and m_wrapped marks rows that run on into the next. Rows pushed off the
 * top go to m_history, which lines puts before the visible rows. resize either keeps rows or
 * rewraps written lines to the new width, and both finish in settle.
 */
#include "support/screen.hpp"

#include <algorithm>
#include <cstdlib>

#include "utf8/utf8.hpp"

namespace tarvo_test {
namespace {

// Reads the index-th ';'-separated number of a sequence's parameters. A missing, zero or
// unparsable one gives the fallback: "12;5" at index 1 gives 5, and "" at index 0 gives the
// fallback.
int param(const std::string& params, std::size_t index, int fallback) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = params.find(';', start);
        if (start == std::string::npos) return fallback;
        ++start;
    }
    const int value = std::atoi(params.c_str() + start);
    return value > 0 ? value : fallback;
}

// Bytes of the UTF-8 character that starts with `lead`.
std::size_t utf8_length(unsigned char lead) {
    // A byte that cannot start a character, a continuation byte included, counts as one byte so
    // that parsing moves on.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

Screen::Screen(int width, int height, OnResize on_resize)
    : m_width(width),
      m_height(height),
      m_on_resize(on_resize),
      m_cells(static_cast<std::size_t>(height), std::vector<std::string>(static_cast<std::size_t>(width), " ")),
      m_wrapped(static_cast<std::size_t>(height), false) {}

// At the bottom row, the top row scrolls into history and a blank row comes in below, so the
// cursor stays on the last row.
void Screen::new_line() {
    if (m_row + 1 < m_height) {
        ++m_row;
        return;
    }
    m_history.push_back(row_text(m_cells.front()));
    m_cells.erase(m_cells.begin());
    m_cells.emplace_back(static_cast<std::size_t>(m_width), " ");
    m_wrapped.erase(m_wrapped.begin());
    m_wrapped.push_back(false);
}

void Screen::put(std::string glyph, int width) {
    if (width == 0) {
        // Joins the glyph before it; a presentation selector widens a narrow symbol.
        if (m_col == 0) return;
        int at = m_col - 1;
        while (at > 0 && m_cells[m_row][at].empty()) --at;
        m_cells[m_row][at] += glyph;
        // When the selector follows a narrow glyph directly, that glyph takes the next cell as
        // well, like a wide one, and the cursor moves past it.
        if (glyph == "\xEF\xB8\x8F" && at == m_col - 1 && m_col < m_width) m_cells[m_row][m_col++] = "";
        return;
    }
    // A glyph that does not fit wraps to a new line, marking this row as continued. Without
    // autowrap it overwrites the last cells instead: a width-2 glyph on an 80-column row goes at
    // column 78.
    if (m_col + width > m_width) {
        if (m_autowrap) {
            m_wrapped[m_row] = true;
            m_col = 0;
            new_line();
        } else {
            m_col = std::max(0, m_width - width);
        }
    }
    m_cells[m_row][m_col] = std::move(glyph);
    // The empty cell after a wide glyph marks that cell as taken, and row_text adds nothing for
    // it.
    if (width == 2) m_cells[m_row][m_col + 1] = "";
    m_col += width;
}

void Screen::control(char final_byte, const std::string& params) {
    const bool private_mode = !params.empty() && params[0] == '?';
    auto& row = m_cells[m_row];
    switch (final_byte) {
        case 'A':
            m_row = std::max(0, m_row - param(params, 0, 1));
            break;
        case 'B':
            m_row = std::min(m_height - 1, m_row + param(params, 0, 1));
            break;
        case 'C':
            m_col = std::min(m_width - 1, m_col + param(params, 0, 1));
            break;
        case 'D':
            m_col = std::max(0, m_col - param(params, 0, 1));
            break;
        case 'G':
            // Rows and columns in sequences count from 1, and a value past the screen stops at the
            // last column or row.
            m_col = std::min(m_width - 1, param(params, 0, 1) - 1);
            break;
        case 'H':
            m_row = std::min(m_height - 1, param(params, 0, 1) - 1);
            m_col = std::min(m_width - 1, param(params, 1, 1) - 1);
            break;
        case 'K': {
            // Mode 0 clears from the cursor to the end of the row, mode 1 from the start through
            // the cursor, and mode 2 the whole row. A clear that reaches the end also ends the
            // row's wrap.
            const int mode = std::atoi(params.c_str());
            const int from = mode == 0 ? m_col : 0;
            const int to = mode == 1 ? m_col + 1 : m_width;
            for (int c = from; c < std::min(to, m_width); ++c) row[c] = " ";
            if (to >= m_width) m_wrapped[m_row] = false;
            break;
        }
        case 'J': {
            const int mode = std::atoi(params.c_str());
            // Mode 2 clears every cell without saving anything to history; any other mode clears
            // from the cursor down.
            if (mode == 2) {
                for (auto& r : m_cells) std::fill(r.begin(), r.end(), " ");
                std::fill(m_wrapped.begin(), m_wrapped.end(), false);
                break;
            }
            if (m_row == 0 && m_col == 0) {
                // The whole screen: what it showed goes into history first, as tmux keeps it.
                int shown = m_height;
                while (shown > 0 && row_text(m_cells[shown - 1]).empty()) --shown;
                for (int r = 0; r < shown; ++r) m_history.push_back(row_text(m_cells[r]));
            }
            for (int c = m_col; c < m_width; ++c) row[c] = " ";
            for (int r = m_row + 1; r < m_height; ++r) std::fill(m_cells[r].begin(), m_cells[r].end(), " ");
            std::fill(m_wrapped.begin() + m_row, m_wrapped.end(), false);
            break;
        }
        case 'h':
        case 'l':
            if (private_mode && params == "?25") m_cursor_visible = final_byte == 'h';
            if (private_mode && params == "?7") m_autowrap = final_byte == 'h';
            break;
        default:
            break;  // colours and the rest change nothing that shows as text
    }
}

void Screen::feed(std::string_view bytes) {
    // Bytes held back from the last call come first, so a sequence split across two reads is
    // parsed whole.
    std::string data = m_pending + std::string(bytes);
    m_pending.clear();
    std::size_t i = 0;
    while (i < data.size()) {
        const char c = data[i];
        if (c == '\x1b') {
            if (i + 1 >= data.size()) break;
            if (data[i + 1] != '[') {
                i += 2;
                continue;
            }
            std::size_t end = i + 2;
            while (end < data.size() && (static_cast<unsigned char>(data[end]) < 0x40 || data[end] > 0x7E)) ++end;
            if (end >= data.size()) break;
            control(data[end], data.substr(i + 2, end - i - 2));
            i = end + 1;
            continue;
        }
        if (c == '\r') {
            m_col = 0;
        } else if (c == '\n') {
            // As a terminal's output processing does: a line feed also returns the carriage.
            m_col = 0;
            new_line();
        } else if (c == '\b') {
            m_col = std::max(0, m_col - 1);
        } else if (c == '\t') {
            // Tabs stop every 8 columns: from column 10 the cursor goes to 16, and never past the
            // last column.
            m_col = std::min(m_width - 1, (m_col / 8 + 1) * 8);
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            const std::size_t n = utf8_length(static_cast<unsigned char>(c));
            // A character cut off at the end of the data is kept for the next feed.
            if (i + n > data.size()) break;
            const std::string glyph = data.substr(i, n);
            std::size_t pos = 0;
            put(glyph, utf8::code_point_width(utf8::next(glyph, pos)));
            i += n;
            continue;
        }
        // Other control bytes below 0x20 change nothing and are skipped.
        ++i;
    }
    m_pending = data.substr(i);
}

void Screen::resize(int width, int height) {
    if (m_on_resize == OnResize::reflow)
        reflow_to(width, height);
    else
        keep_rows_at(width, height);
}

void Screen::keep_rows_at(int width, int height) {
    const auto w = static_cast<std::size_t>(width);
    for (auto& row : m_cells) {
        // A wide glyph whose second cell is cut off goes whole.
        if (w < row.size() && row[w].empty()) row[w - 1] = " ";
        row.resize(w, " ");
    }
    // Blank rows below the cursor go first, then rows from the top into history.
    while (static_cast<int>(m_cells.size()) > height && m_row + 1 < static_cast<int>(m_cells.size()) &&
           row_text(m_cells.back()).empty()) {
        m_cells.pop_back();
        m_wrapped.pop_back();
    }
    settle(width, height);
    // The cursor column is clamped to the new width; settle has already moved the cursor up one
    // row for each row sent to history.
    m_col = std::min(m_col, width - 1);
}

void Screen::settle(int width, int height) {
    // Rows beyond the height leave from the top into history, each moving the cursor one row up;
    // missing rows are added blank below.
    while (static_cast<int>(m_cells.size()) > height) {
        m_history.push_back(row_text(m_cells.front()));
        m_cells.erase(m_cells.begin());
        m_wrapped.erase(m_wrapped.begin());
        --m_row;
    }
    m_cells.resize(static_cast<std::size_t>(height), std::vector<std::string>(static_cast<std::size_t>(width), " "));
    m_wrapped.resize(static_cast<std::size_t>(height), false);
    m_width = width;
    m_height = height;
    m_row = std::max(0, m_row);
}

void Screen::reflow_to(int width, int height) {
    // The lines as written, each with the cursor's place in it when it is there.
    std::vector<std::vector<std::string>> logical;
    std::size_t cursor_line = 0;
    std::size_t cursor_offset = 0;
    for (int r = 0; r < m_height; ++r) {
        // A row starts a new logical line unless the row above wrapped into it.
        if (r == 0 || !m_wrapped[r - 1]) logical.emplace_back();
        const auto& row = m_cells[r];
        // A wrapped row adds all of its cells. An unwrapped one adds only up to its last non-blank
        // cell, or up to the cursor if that is further, so trailing blanks do not become part of
        // the line.
        int used = m_width;
        if (!m_wrapped[r]) {
            used = 0;
            for (int c = 0; c < m_width; ++c)
                if (row[c] != " ") used = c + 1;
            if (r == m_row) used = std::max(used, m_col);
        }
        if (r == m_row) {
            cursor_line = logical.size() - 1;
            // This is the cursor's offset within its logical line: with 80 columns, column 5 on
            // the second row of a wrapped line is offset 85.
            cursor_offset = logical.back().size() + static_cast<std::size_t>(m_col);
        }
        logical.back().insert(logical.back().end(), row.begin(), row.begin() + used);
    }
    while (logical.size() > cursor_line + 1 && logical.back().empty()) logical.pop_back();

    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> wrapped;
    int row = 0, col = 0;
    for (std::size_t l = 0; l < logical.size(); ++l) {
        const std::vector<std::string>& line = logical[l];
        const std::size_t first = rows.size();
        std::size_t at = 0;
        // A do-while, so that an empty line still takes one blank row.
        do {
            const std::size_t end = std::min(line.size(), at + w);
            rows.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(at),
                              line.begin() + static_cast<std::ptrdiff_t>(end));
            rows.back().resize(w, " ");
            wrapped.push_back(end < line.size());
            at = end;
        } while (at < line.size());
        if (l == cursor_line) {
            const std::size_t taken = rows.size() - first;
            // The cursor goes to the row that holds its offset, or to its line's last row when it
            // sits at the very end. Offset 85 in a 90-cell line at width 40 lands on the third row
            // at column 5. Offset 80 in an 80-cell line goes to the second row at column 40.
            const std::size_t k = std::min(cursor_offset / w, taken - 1);
            row = static_cast<int>(first + k);
            col = static_cast<int>(cursor_offset - k * w);
        }
    }
    m_cells = std::move(rows);
    m_wrapped = std::move(wrapped);
    m_row = row;
    m_col = col;
    settle(width, height);
}

std::string Screen::row_text(const std::vector<std::string>& row) const {
    std::string out;
    // Empty cells after wide glyphs add nothing, and trailing spaces are cut, so a blank row gives
    // an empty string.
    for (const std::string& cell : row) out += cell;
    const std::size_t end = out.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}

std::vector<std::string> Screen::lines() const {
    std::vector<std::string> out = m_history;
    for (const auto& row : m_cells) out.push_back(row_text(row));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string Screen::text() const {
    std::string out;
    for (const std::string& line : lines()) out += line + "\n";
    return out;
}

}  // namespace tarvo_test
