#include "term/wrap_gauge.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "term/words.hpp"
#include "utf8/utf8.hpp"

namespace term {
namespace {

// Counts the lines a wrap makes, with a folded word's parts worked out from its glyphs' cells, and the width
// from which it would wrap otherwise: where a word that began a line would fit on the line before, or, once a word
// is cut or folded, the next width.
class CountedLines {
public:
    CountedLines(int width, const std::vector<int>& glyphs)
        : m_glyphs(glyphs), m_same_below(std::numeric_limits<int>::max()), m_width(width) {}

    bool ended_any() const { return m_ended > 0; }
    void put(const WrapGauge::Word&) {}
    void cut(const WrapGauge::Word&, int) { m_same_below = m_width + 1; }
    int fold(const WrapGauge::Word& word, int width) {
        m_same_below = m_width + 1;
        if (word.first_glyph == word.end_glyph) {
            const int parts = (word.width + width - 1) / width;
            m_ended += parts - 1;
            return word.width - (parts - 1) * width;
        }
        int used = 0;
        for (int g = word.first_glyph; g < word.end_glyph; ++g) {
            const int glyph = m_glyphs[static_cast<std::size_t>(g)];
            if (used + glyph > width && used > 0) {
                ++m_ended;
                used = 0;
            }
            used += glyph;
        }
        return used;
    }
    void wrap_before(int fits_from) {
        m_same_below = std::min(m_same_below, fits_from);
        end_line();
    }
    void end_line() { ++m_ended; }

    int count() const { return m_ended; }
    int same_below() const { return m_same_below; }

private:
    const std::vector<int>& m_glyphs;
    int m_ended = 0;
    int m_same_below;
    int m_width;
};

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

WrapGauge::WrapGauge(const Text& text) {
    m_lines.emplace_back();
    bool word_open = false;  // the last word takes more pieces
    const auto end_word = [&] {
        if (!word_open) return;
        m_word_widths.push_back(m_words.back().width);
        m_words.back().end_glyph = static_cast<int>(m_glyphs.size());
        word_open = false;
    };
    words::walk(
        text,
        [&](std::string_view run, const Style&, bool space) {
            Line& line = m_lines.back();
            if (static_cast<int>(m_words.size()) == line.first_word || m_words.back().space != space) {
                end_word();
                const int glyphs = static_cast<int>(m_glyphs.size());
                m_words.push_back({.width = 0, .space = space, .first_glyph = glyphs, .end_glyph = glyphs});
                word_open = !space;
            }
            Word& word = m_words.back();
            const int width = utf8::display_width(run);
            line.width += width;
            // Glyphs' cells are kept only for a word with a glyph that does not take one cell.
            const bool listed = static_cast<int>(m_glyphs.size()) > word.first_glyph;
            if (!space && (listed || !printable_ascii(run))) {
                std::vector<int> cells;
                for (const utf8::Glyph& g : utf8::glyphs(run)) cells.push_back(g.width);
                if (listed || std::any_of(cells.begin(), cells.end(), [](int c) { return c != 1; })) {
                    if (!listed) m_glyphs.insert(m_glyphs.end(), static_cast<std::size_t>(word.width), 1);
                    m_glyphs.insert(m_glyphs.end(), cells.begin(), cells.end());
                }
            }
            word.width += width;
        },
        [&] {
            end_word();
            m_lines.back().end_word = static_cast<int>(m_words.size());
            m_lines.push_back({.width = 0, .first_word = static_cast<int>(m_words.size()), .end_word = 0});
        });
    end_word();
    m_lines.back().end_word = static_cast<int>(m_words.size());
    for (const Line& line : m_lines) m_width = std::max(m_width, line.width);
}

WrapGauge::Wrapped WrapGauge::wrapped(int width, Overflow overflow) const {
    width = std::max(width, 1);
    Wrapped out{.lines = 0, .same_below = std::numeric_limits<int>::max()};
    for (const Line& line : m_lines) {
        if (line.width <= width) {
            ++out.lines;
            continue;
        }
        CountedLines counted(width, m_glyphs);
        const std::span<const Word> words(m_words.data() + line.first_word,
                                          static_cast<std::size_t>(line.end_word - line.first_word));
        words::wrap(words, width, overflow, counted);
        out.lines += counted.count();
        // A word kept whole past the width moves what follows with every width.
        const int same_below = overflow == Overflow::keep ? width + 1 : counted.same_below();
        out.same_below = std::min({out.same_below, same_below, line.width});
    }
    return out;
}

}  // namespace term
