#include "term/table.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/term_capture.hpp"
#include "term/padding.hpp"
#include "utf8/utf8.hpp"

namespace {

using term::Column;
using term::Justify;
using term::Overflow;
using term::Table;

std::string printed(const term::Renderable& r, int width = 80) {
    tarvo_test::CapturedTerminal c({.width = width});
    c.console.print(r);
    return c.text();
}

std::vector<int> line_widths(const term::Renderable& r, int width) {
    std::vector<int> widths;
    for (const term::Text& line : r.render(width)) widths.push_back(utf8::display_width(line.plain_text()));
    return widths;
}

Table report_table(std::string title = {}) {
    return Table({.title = std::move(title), .title_justify = Justify::left, .box = &term::k_box_header_rule});
}

TEST(Table, HeaderRuleBoxDrawsOneRuleUnderTheHeader) {
    Table t = report_table("Model fit by sensor");
    t.add_column({.header = "sensor", .style = "cyan", .no_wrap = true});
    t.add_column({.header = "mean % error", .justify = Justify::right});
    t.add_column({.header = "r", .justify = Justify::right});
    t.add_row({"temp", "[green]3.00[/green]", "0.9"});
    t.add_row({"pressure", "[red]20.00[/red]", "-"});
    EXPECT_EQ(printed(t),
              "Model fit by sensor\n"
              " sensor    mean % error    r\n"
              "─────────────────────────────\n"
              " temp              3.00  0.9\n"
              " pressure         20.00    -\n");
}

TEST(Table, DefaultFrameWithTitleAndCaption) {
    Table t({.title = "Sensors",
             .title_justify = Justify::left,
             .caption = "site = east, north",
             .caption_justify = Justify::left});
    t.add_column({.header = "variable"});
    t.add_column({.header = "kind"});
    t.add_row({"speed", "float"});
    t.add_row({"mode"});  // a missing cell is empty
    EXPECT_EQ(printed(t),
              "Sensors\n"
              "┏━━━━━━━━━━┳━━━━━━━┓\n"
              "┃ variable ┃ kind  ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━┩\n"
              "│ speed    │ float │\n"
              "│ mode     │       │\n"
              "└──────────┴───────┘\n"
              "site = east, north\n");
}

TEST(Table, TitleAndCaptionAreCentredByDefault) {
    Table t({.title = "T", .caption = "c", .box = &term::k_box_square});
    t.add_column({.header = "abcde"});
    EXPECT_EQ(printed(t),
              "    T\n"
              "┌───────┐\n"
              "│ abcde │\n"
              "├───────┤\n"
              "└───────┘\n"
              "    c\n");
}

TEST(Table, HeaderOnlyWhenThereAreNoRows) {
    Table t;
    t.add_column({.header = "Name"});
    t.add_column({.header = "Image"});
    EXPECT_EQ(printed(t),
              "┏━━━━━━┳━━━━━━━┓\n"
              "┃ Name ┃ Image ┃\n"
              "┡━━━━━━╇━━━━━━━┩\n"
              "└──────┴───────┘\n");
}

TEST(Table, ColumnsJustifyTheirCells) {
    Table t({.box = &term::k_box_square, .show_header = false});
    t.add_column({.header = "", .justify = Justify::left, .min_width = 5});
    t.add_column({.header = "", .justify = Justify::center, .min_width = 5});
    t.add_column({.header = "", .justify = Justify::right, .min_width = 5});
    t.add_row({"a", "b", "c"});
    EXPECT_EQ(printed(t),
              "┌───────┬───────┬───────┐\n"
              "│ a     │   b   │     c │\n"
              "└───────┴───────┴───────┘\n");
}

TEST(Table, NarrowWidthWrapsAtWordsBeforeBreakingThem) {
    Table t = report_table();
    t.add_column({.header = "name", .no_wrap = true});
    t.add_column({.header = "description"});
    t.add_row({"alpha", "one two three four five six"});
    EXPECT_EQ(printed(t, 24),
              " name   description\n"
              "────────────────────────\n"
              " alpha  one two three\n"
              "        four five six\n");
}

TEST(Table, LongWordsFoldOrEndInAnEllipsis) {
    struct Case {
        Overflow overflow;
        const char* expected;
    };
    const Case cases[] = {
        {Overflow::fold,
         " id  value\n"
         "────────────\n"
         " 1   abcdef\n"
         "     ghijkl\n"
         "     mn\n"},
        {Overflow::ellipsis,
         " id  value\n"
         "────────────\n"
         " 1   abcde…\n"},
    };
    for (const Case& c : cases) {
        Table t = report_table();
        t.add_column({.header = "id"});
        t.add_column({.header = "value", .overflow = c.overflow});
        t.add_row({"1", "abcdefghijklmn"});
        EXPECT_EQ(printed(t, 12), c.expected);
    }
}

TEST(Table, NoWrapColumnsAreCutLast) {
    Table t = report_table();
    t.add_column({.header = "sensor", .no_wrap = true});
    t.add_column({.header = "note"});
    t.add_row({"a_very_long_sensor_name", "short words here"});
    const std::string out = printed(t, 30);
    EXPECT_NE(out.find("a_very_long_sensor_name"), std::string::npos) << out;
    // At a width the no-wrap column cannot keep, it ends in an ellipsis instead of wrapping.
    const std::string narrow = printed(t, 12);
    EXPECT_NE(narrow.find("…"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("name"), std::string::npos) << narrow;
}

TEST(Table, MinAndMaxWidthBoundTheColumn) {
    Table t = report_table();
    t.add_column({.header = "k", .min_width = 6});
    t.add_column({.header = "v", .max_width = 3});
    t.add_row({"x", "abcdef"});
    EXPECT_EQ(printed(t),
              " k       v\n"
              "─────────────\n"
              " x       ab…\n");
}

TEST(Table, WideCharactersAndEmojiKeepTheColumnsAligned) {
    Table t({.box = &term::k_box_square});
    t.add_column({.header = "status"});
    t.add_column({.header = "file"});
    t.add_row({"[green]✓[/green] ok", "📄 report.md"});
    t.add_row({"[red]✗[/red] bad", "日本語.csv"});
    t.add_row({"⚠️  warn", "x"});
    for (const int width : line_widths(t, 80)) EXPECT_EQ(width, 27);
    EXPECT_EQ(printed(t),
              "┌──────────┬──────────────┐\n"
              "│ status   │ file         │\n"
              "├──────────┼──────────────┤\n"
              "│ ✓ ok     │ 📄 report.md │\n"
              "│ ✗ bad    │ 日本語.csv   │\n"
              "│ ⚠️  warn │ x            │\n"
              "└──────────┴──────────────┘\n");
}

TEST(Table, EveryLineFitsTheWidth) {
    Table t({.title = "A title long enough to wrap over several lines of a narrow table"});
    t.add_column({.header = "a", .overflow = Overflow::fold});
    t.add_column({.header = "b", .no_wrap = true});
    t.add_column({.header = "c"});
    for (int i = 0; i < 5; ++i)
        t.add_row({"some words in a cell", "no_wrap_value_" + std::to_string(i), "日本語の文字列"});
    for (const int width : {80, 40, 20, 13})  // 13: one cell per column, the least that fits
        for (const int line : line_widths(t, width)) EXPECT_LE(line, width) << "width " << width;
}

TEST(Table, StylesShowOnlyOnATerminal) {
    Table t = report_table();
    t.add_column({.header = "h", .style = "cyan"});
    t.add_row({"x"});
    tarvo_test::CapturedTerminal tty({.is_terminal = true, .color = true, .width = 80});
    tty.console.print(t);
    EXPECT_EQ(tty.text(), " \x1b[1mh\x1b[0m\n───\n \x1b[36mx\x1b[0m\n");
    EXPECT_EQ(printed(t), " h\n───\n x\n");
}

TEST(Table, ExpandFillsTheWidth) {
    Table t({.box = &term::k_box_square, .expand = true});
    t.add_column({.header = "a"});
    t.add_column({.header = "b"});
    for (const int width : line_widths(t, 20)) EXPECT_EQ(width, 20);
}

TEST(Table, MoreCellsThanColumnsIsAnError) {
    Table t;
    t.add_column({.header = "only"});
    EXPECT_THROW(t.add_row({"a", "b"}), std::invalid_argument);
}

TEST(Table, MarkupInCellsIsParsedAndEscapedTextIsNot) {
    Table t = report_table();
    t.add_column({.header = "name"});
    t.add_row({term::escape("sales [2024]")});
    t.add_row({"[bold]x[/bold]"});
    EXPECT_EQ(printed(t), " name\n──────────────\n sales [2024]\n x\n");
}

TEST(Grid, ColumnsArePaddingApartWithNothingAtTheEdges) {
    Table g = Table::grid({0, 2});
    g.add_column({.style = "dim"});
    g.add_column({});
    g.add_row({"simulation score", "[bold green]96.2[/bold green][dim] / 100[/dim]"});
    g.add_row({"", "[yellow]late[/yellow]"});
    g.add_row({"variables", "12 sensor(s), 3 action(s)"});
    EXPECT_EQ(printed(term::Padded(g, {0, 0, 0, 2}, false)),
              "  simulation score  96.2 / 100\n"
              "                    late\n"
              "  variables         12 sensor(s), 3 action(s)\n");
}

TEST(Padding, AddsLinesAndCellsAround) {
    Table g = Table::grid();
    g.add_column({});
    g.add_row({"x"});
    const std::vector<term::Text> lines = term::Padded(g, {1, 1, 1, 3}, false).render(80);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].plain_text(), "     ");
    EXPECT_EQ(lines[1].plain_text(), "   x ");
    EXPECT_EQ(lines[2].plain_text(), "     ");
    // Expanded, the lines fill the width.
    for (const term::Text& line : term::Padded(g, {0, 2}).render(10)) EXPECT_EQ(line.width(), 10);
}

}  // namespace
