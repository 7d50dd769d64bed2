/*
 * Turns bracket markup into styled spans and lays a Text out to a width. It measures and splits
 * lines, wraps and fits them with justification and cutting, trims trailing blanks and renders the
 * spans as SGR escapes. from_markup keeps a stack of open tags whose styles are combined for each
 * run of text. append merges a run into the last span when the styles are equal. wrap passes lines
 * wider than the width to words::split and words::wrap, which build the result through
 * WrappedLines. visible, as_on_screen and escape show control bytes, replay carriage returns, and
 * make raw bytes print literally through markup.
 */
#include "term/text.hpp"

#include <algorithm>
#include <utility>

#include "term/words.hpp"
#include "utf8/utf8.hpp"

namespace term {
namespace {

struct OpenTag {
    std::string name;
    Style style;
};

// Styles are combined in the order the tags were opened, from the outermost to the innermost.
Style current_style(const std::vector<OpenTag>& open) {
    Style style;
    for (const OpenTag& tag : open) style = style.combined(tag.style);
    return style;
}

// Drops leading and trailing spaces and collapses runs of spaces, so "  bold   red " becomes "bold
// red" and "[/ bold red ]" closes "[bold red]".
std::string normalise_tag(std::string_view name) {
    std::string out;
    bool space = false;
    for (char c : name) {
        if (c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Handles one "[...]" tag; false when it is not a tag and prints literally.
bool apply_tag(std::string_view content, std::vector<OpenTag>& open) {
    // "[/]" closes the innermost open tag; with none open it is not a tag and prints as written.
    if (content == "/") {
        if (open.empty()) return false;
        open.pop_back();
        return true;
    }
    // "[/name]" removes the most recently opened tag of that name, even when tags opened after it
    // stay open. std::next(it).base() is the forward iterator to the same element.
    if (content.starts_with('/')) {
        const std::string name = normalise_tag(content.substr(1));
        const auto it = std::find_if(open.rbegin(), open.rend(), [&](const OpenTag& t) { return t.name == name; });
        if (it == open.rend()) return false;
        open.erase(std::next(it).base());
        return true;
    }
    // Anything parse_style rejects prints literally, brackets included.
    const auto style = parse_style(content);
    if (!style) return false;
    open.push_back({normalise_tag(content), *style});
    return true;
}

bool one_line(const std::vector<Span>& spans) {
    return std::none_of(spans.begin(), spans.end(),
                        [](const Span& span) { return span.text.find('\n') != std::string::npos; });
}

// Breaks a word into parts of at most `width` cells.
std::vector<Text> fold_word(const words::Word& word, int width) {
    // A new part starts when the next glyph would pass the width, but never while the current part
    // is empty. A glyph wider than the width therefore sits alone instead of looping. For example,
    // "abcdefg" at width 3 gives "abc", "def", "g".
    std::vector<Text> parts(1);
    int used = 0;
    for (const words::Piece& piece : word.pieces) {
        for (const utf8::Glyph& g : utf8::glyphs(piece.text)) {
            if (used + g.width > width && used > 0) {
                parts.emplace_back();
                used = 0;
            }
            parts.back().append(g.bytes, piece.style);
            used += g.width;
        }
    }
    return parts;
}

Text word_text(const words::Word& word) {
    Text t;
    for (const words::Piece& piece : word.pieces) t.append(piece.text, piece.style);
    return t;
}

// The wrapped lines themselves.
class WrappedLines {
public:
    bool ended_any() const { return !m_lines.empty(); }
    void put(const words::Word& word) {
        for (const words::Piece& piece : word.pieces) m_current.append(piece.text, piece.style);
    }
    void cut(const words::Word& word, int width) {
        m_current.append(word_text(word).fit(width, Justify::left, Overflow::ellipsis));
    }
    // Every part but the last becomes a finished line; the last stays open as the current line,
    // and its width is returned as the cells already used on it.
    int fold(const words::Word& word, int width) {
        std::vector<Text> parts = fold_word(word, width);
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) m_lines.push_back(std::move(parts[i]));
        m_current = std::move(parts.back());
        return m_current.width();
    }
    // The position passed in is not needed here: the current line simply ends.
    void wrap_before(int /*fits_from*/) { end_line(); }
    void end_line() { m_lines.push_back(std::exchange(m_current, Text())); }

    std::vector<Text> take() { return std::move(m_lines); }

private:
    std::vector<Text> m_lines;
    Text m_current;
};

}  // namespace

// "[[" is a literal '['. A '[' whose next bracket is ']' is tried as a tag, and any other '['
// stays literal. For example, "a [bold]b[/bold] [[x]" gives "a " plain, "b" bold and " [x]" plain.
Text Text::from_markup(std::string_view markup) {
    Text out;
    std::vector<OpenTag> open;
    std::string pending;
    const auto flush = [&] {
        if (!pending.empty()) out.append(pending, current_style(open));
        pending.clear();
    };
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c != '[') {
            const std::size_t next = markup.find('[', i);
            const std::size_t end = next == std::string_view::npos ? markup.size() : next;
            pending.append(markup.substr(i, end - i));
            i = end;
            continue;
        }
        if (i + 1 < markup.size() && markup[i + 1] == '[') {
            pending += '[';
            i += 2;
            continue;
        }
        // Searching for either bracket means that in "[a [bold]" the first '[' prints literally
        // and "[bold]" is still a tag.
        const std::size_t close = markup.find_first_of("[]", i + 1);
        if (close != std::string_view::npos && markup[close] == ']') {
            flush();  // text so far keeps the style it had before this tag
            if (apply_tag(markup.substr(i + 1, close - i - 1), open)) {
                i = close + 1;
                continue;
            }
        }
        pending += '[';
        ++i;
    }
    flush();
    return out;
}

Text Text::plain(std::string_view text, const Style& style) {
    Text out;
    out.append(text, style);
    return out;
}

// Empty text adds no span, and a run with the same style as the last span extends it.
void Text::append(std::string_view text, const Style& style) {
    if (text.empty()) return;
    if (!m_spans.empty() && m_spans.back().style == style) {
        m_spans.back().text.append(text);
        return;
    }
    m_spans.push_back(Span{std::string(text), style});
}

void Text::append(const Text& other) {
    for (const Span& span : other.m_spans) append(span.text, span.style);
}

// The base goes under each span, so the span's own style is combined on top of it.
void Text::apply_base(const Style& base) {
    for (Span& span : m_spans) span.style = base.combined(span.style);
}

std::string Text::plain_text() const {
    std::string out;
    for (const Span& span : m_spans) out += span.text;
    return out;
}

bool Text::empty() const { return m_spans.empty(); }

// Lines run across spans and reset at each newline; the result is the widest in cells, so
// "ab\ncde" gives 3.
int Text::width() const {
    int widest = 0;
    int line = 0;
    for (const Span& span : m_spans) {
        std::string_view rest = span.text;
        for (;;) {
            const std::size_t nl = rest.find('\n');
            line += utf8::display_width(rest.substr(0, nl));
            if (nl == std::string_view::npos) break;
            widest = std::max(widest, line);
            line = 0;
            rest.remove_prefix(nl + 1);
        }
    }
    return std::max(widest, line);
}

// Always gives at least one line; "a\n" gives "a" and an empty second line, and an empty Text
// gives one empty line.
std::vector<Text> Text::lines() const {
    std::vector<Text> out(1);
    for (const Span& span : m_spans) {
        std::string_view rest = span.text;
        for (;;) {
            const std::size_t nl = rest.find('\n');
            out.back().append(rest.substr(0, nl), span.style);
            if (nl == std::string_view::npos) break;
            out.emplace_back();
            rest.remove_prefix(nl + 1);
        }
    }
    return out;
}

// Each newline-separated line is wrapped on its own, so blank lines stay; the width is clamped to
// at least 1.
std::vector<Text> Text::wrap(int width, Overflow overflow) const {
    width = std::max(width, 1);
    std::vector<Text> out;
    const auto wrap_line = [&](const Text& line) {
        if (line.width() <= width) {
            out.emplace_back().append(line);  // runs of one style as one, as every line built by appending has them
            return;
        }
        WrappedLines wrapped;
        words::wrap(words::split(line), width, overflow, wrapped);
        for (Text& piece : wrapped.take()) out.push_back(std::move(piece));
    };
    // A text of one line, as most are, is not copied to be split into lines.
    if (one_line(m_spans)) {
        wrap_line(*this);
    } else {
        for (const Text& line : lines()) wrap_line(line);
    }
    return out;
}

Text Text::fit(int width, Justify justify, Overflow overflow) const {
    Text out;
    out.append_fitted(*this, width, justify, overflow);
    return out;
}

// Adds the blanks in chunks of at most 128, so 300 adds 128, 128 and 44; a count of zero or less
// adds nothing.
void Text::append_blanks(int count) {
    static const std::string k_blanks(128, ' ');
    for (; count > 0; count -= static_cast<int>(k_blanks.size()))
        append(std::string_view(k_blanks).substr(0, static_cast<std::size_t>(count)));
}

// Cuts, pads and justifies the first line only. Under keep nothing is cut and the result may be
// wider than the width. Under ellipsis, "abcdef" in 4 cells becomes "abc…"; any other overflow
// cuts at exactly the width. Centering "ab" in 7 puts 2 blanks before it and 3 after.
void Text::append_fitted(const Text& other, int width, Justify justify, Overflow overflow) {
    // Only the first line is fitted; a text of one line, as most are, is not copied to find it.
    const bool single = one_line(other.m_spans);
    const Text first = single ? Text() : other.lines().front();
    const Text& line = single ? other : first;
    int used = line.width();
    const bool fits = used <= width || overflow == Overflow::keep;
    Text body;
    if (!fits) {
        // The ellipsis takes one cell, so only width - 1 is left for glyphs; at width 0 no
        // ellipsis is added and the result is empty.
        const int room = overflow == Overflow::ellipsis ? width - 1 : width;
        used = 0;
        Style last;
        bool cut = false;
        // Stops at the first glyph that does not fit: a narrower one further on must not take its place.
        for (const Span& span : line.m_spans) {
            last = span.style;
            for (const utf8::Glyph& g : utf8::glyphs(span.text)) {
                if (used + g.width > room) {
                    cut = true;
                    break;
                }
                body.append(g.bytes, span.style);
                used += g.width;
            }
            if (cut) break;
        }
        if (overflow == Overflow::ellipsis && width > 0) {
            body.append("…", last);
            ++used;
        }
    }
    const int gap = std::max(0, width - used);
    const int left = justify == Justify::right ? gap : justify == Justify::center ? gap / 2 : 0;
    append_blanks(left);
    append(fits ? line : body);
    append_blanks(gap - left);
}

// Spaces are removed only from trailing spans whose style shows nothing. Trimming stops at the
// first span that has a visible style or a character other than a space.
Text Text::without_trailing_blanks() const {
    // Spaces that show nothing: without a background or a line through or under them.
    const auto invisible = [](const Style& style) {
        return style.background < 0 && !style.underline && !style.reverse && !style.strike;
    };
    std::vector<Span> spans = m_spans;
    while (!spans.empty() && invisible(spans.back().style)) {
        std::string& text = spans.back().text;
        const std::size_t end = text.find_last_not_of(' ');
        if (end != std::string::npos) {
            text.erase(end + 1);
            break;
        }
        spans.pop_back();
    }
    // Rebuilt through append so that neighbouring spans of one style merge again.
    Text out;
    for (const Span& span : spans) out.append(span.text, span.style);
    return out;
}

// Without ansi, or when a style gives no escape, the text goes out as it is. Otherwise each
// non-empty piece between newlines is wrapped in its own escape and reset.
std::string Text::render(bool ansi, bool color) const {
    std::string out;
    for (const Span& span : m_spans) {
        const std::string text = utf8::sanitize(span.text);
        const std::string on = ansi ? sgr(span.style, color) : std::string();
        if (on.empty()) {
            out += text;
            continue;
        }
        // Styles are closed before each newline so a pager or a cut line never bleeds colour.
        std::string_view rest = text;
        for (;;) {
            const std::size_t nl = rest.find('\n');
            const std::string_view piece = rest.substr(0, nl);
            if (!piece.empty()) out += on + std::string(piece) + std::string(k_sgr_reset);
            if (nl == std::string_view::npos) break;
            out += '\n';
            rest.remove_prefix(nl + 1);
        }
    }
    return out;
}

// Shows control bytes as "\xNN": C0 controls except tab and newline, DEL, and C1 controls in their
// two-byte UTF-8 form. ESC becomes "\x1b", U+0085 becomes "\x85", and a carriage return becomes
// "\r".
std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        unsigned control = 0;
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
            control = byte;
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080 to U+009F
            control = next;
            ++i;
        } else {
            out += text[i];
            continue;
        }
        if (control == '\r') {
            out += "\\r";
        } else {
            static constexpr char k_hex[] = "0123456789abcdef";
            out += "\\x";
            out += k_hex[control >> 4];
            out += k_hex[control & 0xf];
        }
    }
    return out;
}

// Replays carriage returns as a terminal would: '\r' goes back to column 0 and later characters
// overwrite cells, so "abc\rX" gives "Xbc". Columns count characters, not display cells.
std::string as_on_screen(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::vector<std::string> cells;  // the current line, one character each
    std::size_t column = 0;
    const auto end_line = [&] {
        for (const std::string& cell : cells) out += cell;
        cells.clear();
        column = 0;
    };
    for (const char c : text) {
        if (c == '\n') {
            end_line();
            out += '\n';
        } else if (c == '\r') {
            column = 0;
        } else if ((static_cast<unsigned char>(c) & 0xc0) == 0x80 && column > 0) {
            // UTF-8 continuation bytes join the cell of the character they belong to, so a
            // multi-byte character takes one column.
            cells[column - 1] += c;  // the rest of a multi-byte character
        } else {
            if (column < cells.size())
                cells[column] = std::string(1, c);
            else
                cells.emplace_back(1, c);
            ++column;
        }
    }
    end_line();
    return out;
}

// After the control bytes are made visible, each '[' is doubled so that from_markup prints it
// literally; a lone ']' already prints as written.
std::string escape(std::string_view text) {
    const std::string shown = visible(text);
    std::string out;
    out.reserve(shown.size());
    for (char c : shown) {
        out += c;
        if (c == '[') out += '[';
    }
    return out;
}

}  // namespace term
