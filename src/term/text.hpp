#pragma once

// Styled text: runs of characters, each with its style. Made from markup or
// from plain text, measured in terminal cells, wrapped, and rendered with or
// without escape sequences.

#include <string>
#include <string_view>
#include <vector>

#include "term/style.hpp"

namespace term {

struct Span {
    std::string text;
    Style style;
};

// What happens to a word longer than the width it must fit in.
enum class Overflow {
    fold,      // broken across lines
    ellipsis,  // cut, ending in "…"
    keep,      // left whole, running past the width
};

enum class Justify { left, center, right };

class Text {
public:
    Text() = default;

    // Parses bracket markup: "[bold red]x[/bold red]", "[dim]x[/]". "[[" is a
    // literal "[". Tags that name no known style, or close nothing open, print
    // as they stand: parsing never fails.
    static Text from_markup(std::string_view markup);
    static Text plain(std::string_view text, const Style& style = {});

    void append(std::string_view text, const Style& style = {});
    void append(const Text& other);
    // `count` blanks without a style.
    void append_blanks(int count);
    // The first line of `other` cut or padded to exactly `width` cells, as fit() makes it.
    void append_fitted(const Text& other, int width, Justify justify = Justify::left,
                       Overflow overflow = Overflow::ellipsis);

    // Lays `base` under every run: a column's style under a cell's own markup.
    void apply_base(const Style& base);

    const std::vector<Span>& spans() const { return m_spans; }
    std::string plain_text() const;
    bool empty() const;

    // Cells of the widest line.
    int width() const;

    // Lines split at "\n".
    std::vector<Text> lines() const;

    // Word-wrapped to `width` cells; long words as `overflow` says.
    std::vector<Text> wrap(int width, Overflow overflow = Overflow::fold) const;

    // One line cut or padded to exactly `width` cells.
    Text fit(int width, Justify justify = Justify::left, Overflow overflow = Overflow::ellipsis) const;

    // One line as the screen shows it: the blanks that end it and show nothing (no background, nothing through or
    // under them) left out.
    Text without_trailing_blanks() const;

    // The text as bytes: escape sequences only when `ansi`, colours only when `color`.
    std::string render(bool ansi, bool color = true) const;

private:
    std::vector<Span> m_spans;
};

// Control characters made visible as Python's repr writes them ("\r",
// "\x1b", "\x9b"), tab and newline excepted, so outside text can never move
// the cursor, retitle the window or restyle the screen. Other bytes, invalid
// UTF-8 included, stay as they are.
std::string visible(std::string_view text);

// Captured output as a terminal would have left it on the screen: "\r\n"
// ends a line, and a lone "\r" sends what follows back over the start of
// its line (progress that rewrote itself). Other bytes stay as they are.
std::string as_on_screen(std::string_view text);

// Makes outside text safe to put inside markup: it then prints as given, its
// control characters made visible.
std::string escape(std::string_view text);

}  // namespace term
