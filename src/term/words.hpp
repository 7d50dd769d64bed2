#pragma once

// A line of text as words and the blank runs between them, and the greedy
// wrap that lays them out at a width: the one rule both the text that is
// wrapped and the gauge that only counts its lines follow.

#include <string_view>
#include <vector>

#include "term/style.hpp"
#include "term/text.hpp"

namespace term::words {

// A single-style piece of a word.
struct Piece {
    std::string_view text;
    Style style;
};

struct Word {
    std::vector<Piece> pieces;
    int width = 0;
    bool space = false;  // a run of blanks between words
};

// Walks a text's runs of blanks and of other characters, and its line ends: `run(text, style, space)` for each
// piece of a run (one that goes on across spans comes in pieces, a span each), `line_end()` at each "\n".
template <typename Run, typename LineEnd>
void walk(const Text& text, Run&& run, LineEnd&& line_end) {
    for (const Span& span : text.spans()) {
        std::string_view rest = span.text;
        while (!rest.empty()) {
            if (rest.front() == '\n') {
                line_end();
                rest.remove_prefix(1);
                continue;
            }
            const bool space = rest.front() == ' ';
            std::size_t n = 0;
            while (n < rest.size() && rest[n] != '\n' && (rest[n] == ' ') == space) ++n;
            run(rest.substr(0, n), span.style, space);
            rest.remove_prefix(n);
        }
    }
}

// One line (no "\n") as alternating words and blank runs; the pieces point into `line`.
std::vector<Word> split(const Text& line);

// Lays one line's words out at `width`, telling `lines` what goes where. `Words` is a vector or span of items
// with a `width` and a `space`; `lines` has:
//   bool ended_any()              whether a line has been ended yet
//   void put(word)                the word or blank run goes on the current line
//   void cut(word, width)         the word, cut to the width, goes on the current line
//   int fold(word, width)         the word goes over lines of its own; returns the cells of its last part
//   void wrap_before(fits_from)   the current line is done as the next word would overflow it; from a width
//                                 of `fits_from` it would fit
//   void end_line()               the last line is done
// A line that would overflow ends before the word; a word wider than the width is cut or folded as `overflow`
// says. Blanks before the first word indent the first line; others go only between words on one line.
template <typename Words, typename Lines>
void wrap(const Words& words, int width, Overflow overflow, Lines& lines) {
    int used = 0;
    const typename Words::value_type* pending_space = nullptr;
    for (const auto& word : words) {
        if (word.space) {
            if (used == 0 && !lines.ended_any()) {
                lines.put(word);
                used += word.width;
            } else {
                pending_space = &word;
            }
            continue;
        }
        const int space_width = pending_space != nullptr ? pending_space->width : 0;
        if (used > 0 && used + space_width + word.width > width) {
            lines.wrap_before(used + space_width + word.width);
            used = 0;
        } else if (pending_space != nullptr) {
            lines.put(*pending_space);
            used += space_width;
        }
        pending_space = nullptr;
        if (used + word.width <= width || overflow == Overflow::keep) {
            lines.put(word);
            used += word.width;
        } else if (overflow == Overflow::ellipsis) {
            lines.cut(word, width);
            used = width;
        } else {
            used = lines.fold(word, width);
        }
    }
    lines.end_line();
}

}  // namespace term::words
