/*
 * Checks term::WrapGauge against Text::wrap, which actually wraps. For every sample, every
 * overflow mode and every width from 0 to one past the text's width, the gauge's line count must
 * equal the wrap's. Its same_below bound must hold for each wider width below it. A second test
 * checks the words the gauge measures and their display widths.
 */
#include "term/wrap_gauge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using term::Overflow;
using term::Text;
using term::WrapGauge;

// The gauge counts exactly the lines the wrap makes, at every width, for every way a word may overflow, and they
// stay the same up to the width it says.
TEST(WrapGauge, CountsTheLinesTheWrapMakes) {
    // Covers empty text, an unbreakable hyphenated word, leading and repeated blanks, empty lines,
    // double-width CJK, Cyrillic, markup tags that take no width, emoji, and many one-letter
    // words.
    const char* const texts[] = {
        "",
        "one",
        "A data-driven sim of the east pump line, learned from the winter readings of 2025",
        "east-pump-line-winter-readings-with-the-new-valves-v2",
        "  indented words after blanks",
        "two  blanks   between    words",
        "first line\nsecond line that is longer\n\nafter an empty one",
        "東部ポンプラインの冬季測定値から学習したモデル 2",
        "Восточная насосная линия, зимние показания",
        "[bold]styled[/bold] and [dim]plain words[/dim]-joined",
        "✓ ok ⚠️  warn 📄 report.md",
        "a b c d e f g h i j k l m n o p",
    };
    for (const char* markup : texts) {
        const Text text = Text::from_markup(markup);
        const WrapGauge gauge(text);
        EXPECT_EQ(gauge.width(), text.width()) << markup;
        for (const Overflow overflow : {Overflow::fold, Overflow::ellipsis, Overflow::keep})
            for (int width = 0; width <= gauge.width() + 1; ++width) {
                const WrapGauge::Wrapped wrapped = gauge.wrapped(width, overflow);
                const std::string at = std::string(markup) + " at " + std::to_string(width) + " overflow " +
                                       std::to_string(static_cast<int>(overflow));
                EXPECT_EQ(wrapped.lines, static_cast<int>(text.wrap(width, overflow).size())) << at;
                // same_below must exceed the width, or 1 at width 0, so at width 0 it is at least
                // 2.
                EXPECT_GT(wrapped.same_below, std::max(width, 1)) << at;
                // Every width from width + 1 up to same_below - 1, capped at one past the text's
                // width, must give the same count.
                for (int wider = width + 1; wider < wrapped.same_below && wider <= gauge.width() + 1; ++wider)
                    EXPECT_EQ(text.wrap(wider, overflow).size(), text.wrap(width, overflow).size())
                        << at << " and " << wider;
            }
    }
}

TEST(WrapGauge, ListsTheWidthsOfItsWords) {
    const WrapGauge gauge(Text::from_markup("pump  line\n東部 east-pump"));
    // 東部 is two double-width glyphs, so 4, and "east-pump" stays one 9-cell word; the double blank
    // and the newline add no empty word.
    EXPECT_EQ(gauge.word_widths(), (std::vector<int>{4, 4, 4, 9}));
}

}  // namespace
