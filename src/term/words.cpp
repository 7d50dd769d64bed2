/*
 * Groups a line's walked runs into alternating words and blank runs, summing each one's display
 * cells.
 */
#include "term/words.hpp"

#include "utf8/utf8.hpp"

namespace term::words {

std::vector<Word> split(const Text& line) {
    std::vector<Word> words;
    walk(
        line,
        [&](std::string_view run, const Style& style, bool space) {
            // Pieces of the same kind join one word even when the style changes.
            if (words.empty() || words.back().space != space) words.push_back(Word{{}, 0, space});
            words.back().pieces.push_back({run, style});
            words.back().width += utf8::display_width(run);
        },
        [] {});
    return words;
}

}  // namespace term::words
