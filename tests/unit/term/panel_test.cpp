/*
 * Checks how term::Panel frames text in a rounded box printed through a captured console. An
 * expanded panel fills the console width, while one with expand off hugs its content. A title sits
 * in the top border at its justification, markup in the body is rendered rather than shown, and
 * long content wraps inside the borders. Each test prints one or two panels and compares the
 * captured text byte for byte.
 */
#include "term/panel.hpp"

#include <gtest/gtest.h>

#include "support/term_capture.hpp"

namespace {

TEST(Panel, ErrorPanelHasALeftTitleAndFillsTheWidth) {
    // At width 44 the frame takes all 44 cells: two borders and one padding cell on each side
    // leave 40 for text, so the 36-cell first line is followed by 4 blanks of fill.
    tarvo_test::CapturedTerminal c({.width = 44});
    c.console.print(term::Panel("'skill' has been renamed to 'agent'.\nTry: [bold]tarvo agent train[/bold]",
                                {.title = "Error", .title_justify = term::Justify::left, .border_style = "red"}));
    // The console is not a terminal, so the [bold] tags vanish and no escape codes appear. A left
    // title starts after a single rule cell.
    EXPECT_EQ(c.text(),
              "╭─ Error ──────────────────────────────────╮\n"
              "│ 'skill' has been renamed to 'agent'.     │\n"
              "│ Try: tarvo agent train                   │\n"
              "╰──────────────────────────────────────────╯\n");
}

TEST(Panel, BorderStyleColoursTheFrameOnATerminal) {
    // With a terminal and colour on, every run of border glyphs is wrapped in the red code and a
    // reset, and the padded body between the side borders carries no code.
    tarvo_test::CapturedTerminal c({.is_terminal = true, .color = true, .width = 12});
    // With expand off the frame is as wide as its content: one cell of text plus a padding cell on
    // each side gives three rule cells.
    c.console.print(term::Panel("x", {.border_style = "red", .expand = false}));
    EXPECT_EQ(c.text(),
              "\x1b[31m╭───╮\x1b[0m\n"
              "\x1b[31m│\x1b[0m x \x1b[31m│\x1b[0m\n"
              "\x1b[31m╰───╯\x1b[0m\n");
}

TEST(Panel, TitlePlacementAndNaturalWidth) {
    tarvo_test::CapturedTerminal c({.width = 80});
    // The default title placement centres 'T' with a blank on each side in the 9-cell top rule
    // ("content" plus two padding cells), leaving three dashes on each side.
    c.console.print(term::Panel("content", {.title = "T", .expand = false}));
    // Right-justified, the title keeps one dash after it and five before it within the same 9
    // cells.
    c.console.print(term::Panel("content", {.title = "T", .title_justify = term::Justify::right, .expand = false}));
    EXPECT_EQ(c.text(),
              "╭─── T ───╮\n"
              "│ content │\n"
              "╰─────────╯\n"
              "╭───── T ─╮\n"
              "│ content │\n"
              "╰─────────╯\n");
}

TEST(Panel, LongContentWrapsInside) {
    tarvo_test::CapturedTerminal c({.width = 16});
    // At width 16 the text gets 12 cells. "one two three" needs 13, so the words wrap onto three
    // lines, each padded to 12.
    c.console.print(term::Panel("one two three four five"));
    EXPECT_EQ(c.text(),
              "╭──────────────╮\n"
              "│ one two      │\n"
              "│ three four   │\n"
              "│ five         │\n"
              "╰──────────────╯\n");
}

}  // namespace
