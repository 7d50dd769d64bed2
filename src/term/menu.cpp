/*
 * Asks the user to pick one option, several options, or one choice for each row of a grid. Each
 * public entry first handles empty input, then moves the question to question_console and opens a
 * KeySession. With a KeyReader (one given, or one made in raw mode on an interactive terminal),
 * the menu is drawn in place by run_keys and driven by keys. Without one, the options are printed
 * numbered and answered with typed lines through ask_line, refused and asked again until valid.
 * Both routes print the outcome under the title and return indices into the given vectors; only
 * key mode can return nullopt (Escape).
 */
#include "term/menu.hpp"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <stdexcept>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "pytext/str.hpp"
#include "term/live.hpp"
#include "term/padding.hpp"
#include "term/table.hpp"
#include "utf8/utf8.hpp"

namespace term {
namespace {

constexpr std::string_view k_pointer = "❯ ";

Style style_of(std::string_view words) { return parse_style(words).value_or(Style{}); }

// The key of an option written "[c] text".
std::optional<char32_t> shortcut(const std::string& option) {
    // The form is "[c] " in the first four bytes. The key must be printable non-space ASCII, and
    // an upper-case key is folded, so "[Y] yes" answers to both y and Y.
    if (option.size() < 4 || option[0] != '[' || option[2] != ']' || option[3] != ' ') return std::nullopt;
    const auto c = static_cast<unsigned char>(option[1]);
    if (c < 0x21 || c > 0x7E) return std::nullopt;
    return static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Folds ASCII only, to match shortcut().
char32_t folded(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// A 1-based number among `count`, as typed.
std::optional<std::size_t> position(std::string_view text, std::size_t count) {
    std::size_t n = 0;
    // The whole text must be digits in range. "2" gives index 1, while "0", "2x" and "5" among 4
    // options give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > count) return std::nullopt;
    return n - 1;
}

// An option named by its text first, then by its number.
std::optional<std::size_t> named(const std::vector<std::string>& options, const std::string& answer) {
    // Exact text wins over number: an option whose text is "2" is taken for "2" even when another
    // option is second.
    const auto it = std::find(options.begin(), options.end(), answer);
    if (it != options.end()) return static_cast<std::size_t>(it - options.begin());
    return position(answer, options.size());
}

// Interactive questions own the screen: the live display steps aside, and on
// a terminal the keys come raw.
struct KeySession {
    // Members are built in declaration order: the live display is paused before raw mode starts.
    // They are destroyed in reverse: raw mode is restored before the paused display is drawn
    // again.
    explicit KeySession(const Console& console, KeyReader* given) : pause(console.terminal()) {
        if (given != nullptr) {
            keys = given;
        } else if (console.terminal().interactive()) {
            raw.emplace(console.terminal().input_fd());
            own.emplace(console.terminal().input_fd());
            keys = &*own;
        }
    }
    LivePause pause;
    std::optional<RawMode> raw;
    std::optional<TerminalKeys> own;
    KeyReader* keys = nullptr;
};

// Rows of a long list that fit on the screen, kept around the cursor.
struct Window {
    std::size_t size = 1;
    std::size_t top = 0;

    void follow(std::size_t cursor) {
        // Scrolls as little as possible. With size 5 and top 0, cursor 7 sets top to 3, showing
        // rows 3 to 7.
        if (cursor < top) top = cursor;
        if (cursor >= top + size) top = cursor - size + 1;
    }
};

// Lines of the list that fit beside the title and `hint_lines` lines of key hints.
std::size_t window_size(const Console& console, const std::string& title, std::size_t hint_lines) {
    const int rows = terminal_rows(console.terminal().input_fd());
    // Rows minus 2, minus the hint lines, minus 1 for a title, never below 3. With 24 rows, one
    // hint line and a title: 24 - 2 - 1 - 1 = 20.
    return static_cast<std::size_t>(std::max(3, rows - 2 - static_cast<int>(hint_lines) - (title.empty() ? 0 : 1)));
}

Text dim(std::string_view text) {
    Style style;
    style.dim = true;
    return Text::plain(text, style);
}

std::vector<Text> lines_of_item(Text line) { return {std::move(line)}; }
std::vector<Text> lines_of_item(std::vector<Text> lines) { return lines; }

// The lines of a list, clipped to the window, with what lies outside it counted.
template <class LineOf>
void add_window(std::vector<Text>& out, std::size_t count, Window& window, std::size_t cursor, LineOf line_of) {
    window.follow(cursor);
    const std::size_t end = std::min(count, window.top + window.size);
    // The "more" markers are added on top of window.size lines, not in place of rows.
    if (window.top > 0) out.push_back(dim("  ↑ " + std::to_string(window.top) + " more"));
    for (std::size_t i = window.top; i < end; ++i)
        for (Text& line : lines_of_item(line_of(i))) out.push_back(std::move(line));
    if (end < count) out.push_back(dim("  ↓ " + std::to_string(count - end) + " more"));
}

Text pointer_line(bool current, const Text& body) {
    Text line = current ? Text::plain(k_pointer, style_of("bold cyan")) : Text::plain("  ");
    line.append(body);
    return line;
}

void print_numbered(const Console& console, const std::vector<std::string>& options) {
    for (std::size_t i = 0; i < options.size(); ++i)
        console.print("  " + std::to_string(i + 1) + ") " + escape(options[i]), {.soft_wrap = true});
}

// What was chosen, left in place of the menu.
void print_outcome(const Console& console, const std::string& title, const std::string& answer) {
    // The answer is markup; callers escape option text inside it.
    std::string line = title.empty() ? std::string() : title + " ";
    console.print(line + answer, {.soft_wrap = true});
}

// Draws `lines_of()` in place and hands every key to `handle` until it returns true (answered:
// true) or the user leaves with Escape (false). The drawing is cleared either way. Ctrl-C is the
// interrupt here as everywhere else: the question is left as "^C" under its title.
template <class LinesOf, class Handle>
bool run_keys(const Console& console, const std::string& title, KeyReader& keys, LinesOf lines_of, Handle handle) {
    // The region is a local, so an exception thrown from here or from keys.next() still clears the
    // drawing on its way out.
    LiveRegion region(console);
    for (;;) {
        region.draw(lines_of());
        const Key key = keys.next();
        if (key.kind == KeyKind::escape) {
            region.clear();
            return false;
        }
        if (key.kind == KeyKind::interrupt) {
            // Order matters: the drawing goes first, the interrupt is recorded, "^C" is printed
            // beside the title, then Interrupted is thrown.
            region.clear();
            exits::request_interrupt(SIGINT);
            print_outcome(console, title, "^C");
            throw exits::Interrupted{};
        }
        if (key.kind == KeyKind::end_of_input) {
            region.clear();
            throw exits::Abort{};
        }
        if (handle(key)) {
            region.clear();
            return true;
        }
    }
}

// Up and Down move through `count` places, round the ends.
bool move(std::size_t& cursor, std::size_t count, const Key& key) {
    // Wraps at both ends: Up from 0 goes to count - 1. Needs count > 0, which the callers ensure.
    if (key.kind == KeyKind::up) cursor = (cursor + count - 1) % count;
    if (key.kind == KeyKind::down) cursor = (cursor + 1) % count;
    return key.kind == KeyKind::up || key.kind == KeyKind::down;
}

// Key hints ("Enter choose · Esc leave") on as many lines of `width` as they need, broken between keys:
// a narrow window must not cut off a key the menu answers to.
std::vector<Text> hint_lines(std::string_view hints, int width) {
    constexpr std::string_view k_between = " · ";
    std::vector<Text> out;
    std::string line;
    // Hints are split at " · ". The first hint on a line is always placed, so a hint wider than
    // width stays whole on a line of its own. The loop runs to at == size so that the last hint is
    // read.
    for (std::size_t at = 0; at <= hints.size();) {
        const std::size_t end = std::min(hints.find(k_between, at), hints.size());
        const std::string_view hint = hints.substr(at, end - at);
        at = end + k_between.size();
        if (!line.empty() &&
            utf8::display_width(line) + utf8::display_width(k_between) + utf8::display_width(hint) > width) {
            out.push_back(dim(line));
            line.clear();
        }
        line += (line.empty() ? "" : std::string(k_between)) + std::string(hint);
    }
    out.push_back(dim(line));
    return out;
}

// A menu's lines: its title, the part of the list in the window, its key hints. The window is measured
// at every draw, a resized terminal getting one of its own; each item takes `item_height` lines at most.
template <class LineOf>
std::vector<Text> menu_lines(const Console& console, const std::string& title, std::size_t count,
                             std::size_t item_height, Window& window, std::size_t cursor, LineOf line_of,
                             std::string_view hints) {
    // The last column is left free, as a live display leaves it.
    const std::vector<Text> hint = hint_lines(hints, console.width() - 1);
    // Counted in items, not lines: 20 lines with items of 3 lines give 6 items, and never fewer
    // than 1.
    window.size = std::max<std::size_t>(1, window_size(console, title, hint.size()) / item_height);
    std::vector<Text> lines;
    if (!title.empty()) lines.push_back(Text::from_markup(title));
    add_window(lines, count, window, cursor, line_of);
    lines.insert(lines.end(), hint.begin(), hint.end());
    return lines;
}

std::optional<std::size_t> select_by_keys(const Console& console, KeyReader& keys,
                                          const std::vector<std::string>& options, const MenuOptions& menu) {
    const std::size_t n = options.size();
    // A start cursor past the end is clamped to the last option; n is at least 1 because select()
    // rejects an empty list.
    std::size_t cursor = std::min(menu.cursor, n - 1);
    Window window;
    const Style current = style_of("bold cyan");
    std::optional<std::size_t> chosen;
    const auto lines_of = [&] {
        return menu_lines(
            console, menu.title, n, 1, window, cursor,
            [&](std::size_t i) {
                return pointer_line(i == cursor, Text::plain(visible(options[i]), i == cursor ? current : Style{}));
            },
            "↑/↓ move · Enter choose · Esc leave");
    };
    // Arrows only redraw. Enter takes the cursor's option, and a character takes the first option
    // whose shortcut matches it. The loop ends once something is chosen.
    run_keys(console, menu.title, keys, lines_of, [&](const Key& key) {
        if (move(cursor, n, key)) return false;
        if (key.kind == KeyKind::enter) chosen = cursor;
        if (key.kind == KeyKind::character)
            for (std::size_t i = 0; i < n && !chosen; ++i)
                if (shortcut(options[i]) == folded(key.character)) chosen = i;
        return chosen.has_value();
    });
    // Option text is escaped so brackets in it are not read as markup tags.
    print_outcome(console, menu.title,
                  chosen ? "[cyan]" + escape(options[*chosen]) + "[/cyan]" : "[dim](no choice)[/dim]");
    return chosen;
}

std::size_t select_by_line(const Console& console, const std::vector<std::string>& options, const MenuOptions& menu) {
    const std::size_t n = options.size();
    const std::size_t start = std::min(menu.cursor, n - 1);
    if (!menu.title.empty()) console.print(menu.title);
    print_numbered(console, options);
    const std::string prompt = "Choose 1-" + std::to_string(n) + " [[" + std::to_string(start + 1) + "]: ";
    for (;;) {
        const std::string answer(pytext::ascii_trim(ask_line(console, prompt)));
        // Empty (after trimming) takes the default. Then come exact text, a number, and last a
        // single character matched against the shortcuts.
        if (answer.empty()) return start;
        if (const auto index = named(options, answer)) return *index;
        if (utf8::decode(answer).size() == 1)
            for (std::size_t i = 0; i < n; ++i)
                if (shortcut(options[i]) == folded(utf8::decode(answer)[0])) return i;
        refuse(console, "Choose a number from 1 to " + std::to_string(n) + ", or an option's text.");
    }
}

std::optional<std::vector<std::size_t>> select_multiple_by_keys(const Console& console, KeyReader& keys,
                                                                const std::vector<std::string>& options,
                                                                const MenuOptions& menu) {
    const std::size_t n = options.size();
    std::size_t cursor = std::min(menu.cursor, n - 1);
    std::vector<bool> ticked(n, false);
    Window window;
    const Style current = style_of("bold cyan");
    const auto lines_of = [&] {
        return menu_lines(
            console, menu.title, n, 1, window, cursor,
            [&](std::size_t i) {
                Text body = Text::plain(ticked[i] ? "◉ " : "○ ", ticked[i] ? style_of("green") : Style{});
                body.append(visible(options[i]), i == cursor ? current : Style{});
                return pointer_line(i == cursor, body);
            },
            "↑/↓ move · Space tick · Enter confirm · Esc leave");
    };
    const bool answered = run_keys(console, menu.title, keys, lines_of, [&](const Key& key) {
        if (move(cursor, n, key)) return false;
        // Space toggles the cursor's option; any other character is ignored.
        if (key.kind == KeyKind::character && key.character == ' ') ticked[cursor] = !ticked[cursor];
        return key.kind == KeyKind::enter;
    });
    // Escape gives nullopt, while Enter with nothing ticked gives an empty vector, shown as
    // "(none)".
    if (!answered) {
        print_outcome(console, menu.title, "[dim](no choice)[/dim]");
        return std::nullopt;
    }
    std::vector<std::size_t> chosen;
    std::string listed;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ticked[i]) continue;
        chosen.push_back(i);
        listed += (listed.empty() ? "" : ", ") + escape(options[i]);
    }
    print_outcome(console, menu.title, chosen.empty() ? "[dim](none)[/dim]" : "[cyan]" + listed + "[/cyan]");
    return chosen;
}

std::vector<std::size_t> select_multiple_by_line(const Console& console, const std::vector<std::string>& options,
                                                 const MenuOptions& menu) {
    const std::size_t n = options.size();
    if (!menu.title.empty()) console.print(menu.title);
    print_numbered(console, options);
    const std::string prompt = "Choose any of 1-" + std::to_string(n) + ", separated by commas (Enter for none): ";
    for (;;) {
        const std::string answer(pytext::ascii_trim(ask_line(console, prompt)));
        if (answer.empty()) return {};
        // The whole answer is tried as option text first, so an option containing commas can still
        // be chosen.
        if (const auto whole = std::find(options.begin(), options.end(), answer); whole != options.end())
            return {static_cast<std::size_t>(whole - options.begin())};
        std::vector<bool> picked(n, false);
        std::string wrong;
        // Splits at commas, and the last piece is read because the loop runs to from == size.
        // Empty pieces are skipped, repeats set the same flag, and the result is ascending
        // whatever the typed order: "3, 1,1" among 3 options gives {0, 2}.
        for (std::size_t from = 0; from <= answer.size();) {
            std::size_t comma = answer.find(',', from);
            if (comma == std::string::npos) comma = answer.size();
            const std::string piece(pytext::ascii_trim(std::string_view(answer).substr(from, comma - from)));
            from = comma + 1;
            if (piece.empty()) continue;
            if (const auto index = named(options, piece))
                picked[*index] = true;
            else if (wrong.empty())
                wrong = piece;
        }
        if (wrong.empty()) {
            std::vector<std::size_t> out;
            for (std::size_t i = 0; i < n; ++i)
                if (picked[i]) out.push_back(i);
            return out;
        }
        refuse(console, "Not an option: '" + escape(wrong) + "'.");
    }
}

// A grid's rows and their choices, with the unique choices held by one row at most.
class GridState {
public:
    GridState(const std::vector<std::string>& rows, const std::vector<std::string>& choices, const GridOptions& grid)
        : m_choices(choices), m_unique(grid.unique) {
        // Choices with no flag are not unique. The fallback is the first non-unique choice, or 0
        // when all are unique.
        m_unique.resize(choices.size(), false);
        const auto free = std::find(m_unique.begin(), m_unique.end(), false);
        m_fallback = free == m_unique.end() ? 0 : static_cast<std::size_t>(free - m_unique.begin());
        // Rows are placed in order, so a unique starting choice goes to the first row that asks for it.
        m_chosen.reserve(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::size_t start = r < grid.start.size() ? grid.start[r] : 0;
            // A start index past the choices becomes 0. If an earlier row already holds that
            // unique choice, this row gets the fallback.
            m_chosen.push_back(start < choices.size() ? start : 0);
            if (holder(m_chosen[r], r)) m_chosen[r] = m_fallback;
        }
    }

    std::size_t chosen(std::size_t row) const { return m_chosen[row]; }
    const std::vector<std::size_t>& all() const { return m_chosen; }
    bool unique(std::size_t choice) const { return m_unique[choice]; }

    // The other row holding a unique choice, if any.
    std::optional<std::size_t> holder(std::size_t choice, std::size_t row) const {
        // A non-unique choice never has a holder. Otherwise the first other row holding it is
        // returned.
        if (!m_unique[choice]) return std::nullopt;
        for (std::size_t r = 0; r < m_chosen.size(); ++r)
            if (r != row && m_chosen[r] == choice) return r;
        return std::nullopt;
    }

    void set(std::size_t row, std::size_t choice) { m_chosen[row] = choice; }

    // Sets the choice; a unique one is taken from the row that held it.
    void take(std::size_t row, std::size_t choice) {
        // The previous holder is moved to the fallback, not given this row's old choice.
        if (const auto other = holder(choice, row)) m_chosen[*other] = m_fallback;
        m_chosen[row] = choice;
    }

private:
    const std::vector<std::string>& m_choices;
    std::vector<bool> m_unique;
    std::vector<std::size_t> m_chosen;
    std::size_t m_fallback = 0;
};

int name_width(const std::vector<std::string>& rows) {
    int width = 0;
    for (const std::string& row : rows) width = std::max(width, utf8::display_width(visible(row)));
    return width;
}

// A grid row as it is drawn: its name, then every choice with the chosen one marked. When the names and
// all choices do not fit on one line of `width`, the choices go on lines of their own under the name,
// so every name and the chosen choice of every row stay in view at any width.
class GridLayout {
public:
    GridLayout(const std::vector<std::string>& rows, const std::vector<std::string>& choices, int width)
        : m_choices(choices), m_width(std::max(width, 1)), m_names(name_width(rows)) {
        // The one-line width is the pointer, the widest name, and for each choice its text plus 4
        // cells for the two blanks and the marker with its space.
        int line = static_cast<int>(utf8::display_width(k_pointer)) + m_names;
        for (const std::string& choice : choices) line += 4 + utf8::display_width(choice);
        m_stacked = line > m_width;
    }

    // Lines per row at most, for the window of rows that fit on the screen.
    int height(const std::vector<std::string>& rows) const {
        int most = 1;
        // On one line every row is one line tall. Stacked, it is the tallest wrapped name plus the
        // choice lines, measured with choice 0 marked.
        if (!m_stacked) return most;
        for (const std::string& row : rows) most = std::max(most, static_cast<int>(name_lines(row).size()));
        return most + static_cast<int>(choice_lines(0, Style{}).size());
    }

    std::vector<Text> lines(const std::string& row, bool current, std::size_t chosen, const Style& accent) const {
        const Style name_style = current ? accent : Style{};
        if (!m_stacked) {
            // fit pads or cuts each name to the name column, so the choices line up under one
            // another.
            Text body = Text::plain(visible(row), name_style).fit(m_names);
            for (std::size_t c = 0; c < m_choices.size(); ++c) append_choice(body, c, chosen, accent);
            return {pointer_line(current, body)};
        }
        std::vector<Text> out;
        for (const Text& part : name_lines(row)) {
            Text styled;
            // Each wrapped name line is rebuilt from its spans with the row's style. Only the
            // first line gets the pointer.
            for (const Span& span : part.spans()) styled.append(span.text, name_style);
            out.push_back(pointer_line(current && out.empty(), styled));
        }
        for (Text& line : choice_lines(chosen, accent)) out.push_back(std::move(line));
        return out;
    }

private:
    std::vector<Text> name_lines(const std::string& row) const {
        return Text::plain(visible(row)).wrap(m_width - static_cast<int>(utf8::display_width(k_pointer)));
    }

    void append_choice(Text& line, std::size_t c, std::size_t chosen, const Style& accent) const {
        const bool on = chosen == c;
        line.append("  ");
        line.append(on ? "● " : "○ ", on ? style_of("green") : style_of("dim"));
        line.append(m_choices[c], on ? accent : style_of("dim"));
    }

    // The choices under the name, wrapped between choices.
    std::vector<Text> choice_lines(std::size_t chosen, const Style& accent) const {
        const Text indent = Text::plain("    ");
        std::vector<Text> out{indent};
        for (std::size_t c = 0; c < m_choices.size(); ++c) {
            Text piece;
            append_choice(piece, c, chosen, accent);
            // A new line starts only when the current one holds a choice past the indent, so a
            // choice wider than the width still takes a line alone.
            if (out.back().width() > indent.width() && out.back().width() + piece.width() > m_width)
                out.push_back(indent);
            out.back().append(piece);
        }
        return out;
    }

    const std::vector<std::string>& m_choices;
    int m_width;
    int m_names;
    bool m_stacked = false;
};

std::optional<std::vector<std::size_t>> select_grid_by_keys(const Console& console, KeyReader& keys,
                                                            const std::vector<std::string>& rows,
                                                            const std::vector<std::string>& choices,
                                                            const GridOptions& grid) {
    GridState state(rows, choices, grid);
    const std::size_t n = choices.size();
    // The cursor is a row index. Left and Right cycle that row's choice with wrapping, and take()
    // moves a unique choice away from its previous holder.
    std::size_t cursor = 0;
    Window window;
    const Style current = style_of("bold cyan");
    const auto lines_of = [&] {
        // Measured at every draw: a resized window gets a layout of its own.
        const GridLayout layout(rows, choices, console.width() - 1);
        return menu_lines(
            console, grid.title, rows.size(), static_cast<std::size_t>(layout.height(rows)), window, cursor,
            [&](std::size_t r) { return layout.lines(rows[r], r == cursor, state.chosen(r), current); },
            "↑/↓ row · ←/→ choice · Enter confirm all · Esc leave");
    };
    const bool answered = run_keys(console, grid.title, keys, lines_of, [&](const Key& key) {
        if (move(cursor, rows.size(), key)) return false;
        if (key.kind == KeyKind::left) state.take(cursor, (state.chosen(cursor) + n - 1) % n);
        if (key.kind == KeyKind::right) state.take(cursor, (state.chosen(cursor) + 1) % n);
        return key.kind == KeyKind::enter;
    });
    if (!answered) {
        print_outcome(console, grid.title, "[dim](no choice)[/dim]");
        return std::nullopt;
    }
    // After Enter, the title and a two-column table of row names and their choices are printed,
    // indented by Padded.
    if (!grid.title.empty()) console.print(grid.title);
    Table chosen = Table::grid({0, 2});
    chosen.add_column({});
    chosen.add_column({.style = "cyan"});
    for (std::size_t r = 0; r < rows.size(); ++r)
        chosen.add_styled_row({Text::plain(visible(rows[r])), Text::plain(choices[state.chosen(r)])});
    console.print(Padded(chosen, {0, 0, 0, 2}, false));
    return state.all();
}

std::vector<std::size_t> select_grid_by_line(const Console& console, const std::vector<std::string>& rows,
                                             const std::vector<std::string>& choices, const GridOptions& grid) {
    GridState state(rows, choices, grid);
    if (!grid.title.empty()) console.print(grid.title);
    std::string listed;
    for (std::size_t c = 0; c < choices.size(); ++c)
        listed += (c == 0 ? "" : "  ") + std::to_string(c + 1) + ") " + escape(choices[c]);
    console.print("  choices: " + listed, {.soft_wrap = true});
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (;;) {
            const std::string prompt = escape(rows[r]) + " [[" + escape(choices[state.chosen(r)]) + "]: ";
            const std::string answer(pytext::ascii_trim(ask_line(console, prompt)));
            // Empty keeps the row's current choice. Rows are asked in order, and a unique choice
            // held by another row is refused here rather than taken over as in key mode.
            const std::optional<std::size_t> choice = answer.empty() ? state.chosen(r) : named(choices, answer);
            if (!choice) {
                refuse(console,
                       "Choose a number from 1 to " + std::to_string(choices.size()) + ", or a choice's text.");
                continue;
            }
            if (const auto other = state.holder(*choice, r)) {
                refuse(console, escape(choices[*choice]) + " is already taken by " + escape(rows[*other]) + ".");
                continue;
            }
            state.set(r, *choice);
            break;
        }
    }
    return state.all();
}

}  // namespace

std::optional<std::size_t> select(const Console& console, const std::vector<std::string>& options,
                                  const MenuOptions& menu) {
    // At least one option is needed, because the start cursor is clamped to n - 1.
    if (options.empty()) throw std::invalid_argument("a menu needs at least one option");
    const Console shown = question_console(console);
    KeySession session(shown, menu.keys);
    // With no key reader, the line route always returns a value and never nullopt.
    if (session.keys == nullptr) return select_by_line(shown, options, menu);
    return select_by_keys(shown, *session.keys, options, menu);
}

std::optional<std::vector<std::size_t>> select_multiple(const Console& console, const std::vector<std::string>& options,
                                                        const MenuOptions& menu) {
    if (options.empty()) return std::vector<std::size_t>{};
    const Console shown = question_console(console);
    KeySession session(shown, menu.keys);
    if (session.keys == nullptr) return select_multiple_by_line(shown, options, menu);
    return select_multiple_by_keys(shown, *session.keys, options, menu);
}

std::optional<std::vector<std::size_t>> select_grid(const Console& console, const std::vector<std::string>& rows,
                                                    const std::vector<std::string>& choices, const GridOptions& grid) {
    if (choices.empty()) throw std::invalid_argument("a grid needs at least one choice");
    // Zero rows need no question and give an empty answer; zero choices are rejected first, since
    // every row needs one.
    if (rows.empty()) return std::vector<std::size_t>{};
    const Console shown = question_console(console);
    KeySession session(shown, grid.keys);
    if (session.keys == nullptr) return select_grid_by_line(shown, rows, choices, grid);
    return select_grid_by_keys(shown, *session.keys, rows, choices, grid);
}

}  // namespace term
