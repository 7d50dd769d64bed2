#pragma once

// A text measured once so that it can be asked, at many widths, how many
// lines Text::wrap would wrap it to, without the lines being built: what a
// table weighs when it shares out the room among its columns.

#include <vector>

#include "term/text.hpp"

namespace term {

class WrapGauge {
public:
    explicit WrapGauge(const Text& text);

    // The lines at `width`, and the width up to which (not included) the text wraps just the same.
    struct Wrapped {
        int lines = 0;
        int same_below = 0;
    };
    Wrapped wrapped(int width, Overflow overflow = Overflow::fold) const;

    // The lines of text.wrap(width, overflow).
    int lines(int width, Overflow overflow = Overflow::fold) const { return wrapped(width, overflow).lines; }

    // The cells of each word, blank runs left out: those wider than a width are broken or cut there.
    const std::vector<int>& word_widths() const { return m_word_widths; }

    // The cells of the widest line.
    int width() const { return m_width; }

    // A word or blank run as measured: its glyphs' cells are glyphs[first_glyph, end_glyph), none when every
    // glyph takes one cell.
    struct Word {
        int width = 0;
        bool space = false;
        int first_glyph = 0;
        int end_glyph = 0;
    };

private:
    struct Line {
        int width = 0;
        int first_word = 0;
        int end_word = 0;
    };

    std::vector<Line> m_lines;
    std::vector<Word> m_words;
    std::vector<int> m_glyphs;
    std::vector<int> m_word_widths;
    int m_width = 0;
};

}  // namespace term
