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

TEST(Table, LongWordsBreakAcrossLinesAndOnlyAnAskedForWidthCutsThem) {
    struct Case {
        Overflow overflow;
        int max_width;
        const char* expected;
    };
    const char* folded =
        " id  value\n"
        "────────────\n"
        " 1   abcdef\n"
        "     ghijkl\n"
        "     mn\n";
    const Case cases[] = {
        {Overflow::fold, 0, folded},
        {Overflow::ellipsis, 0, folded},  // narrowed by the width alone, nothing is cut
        {Overflow::ellipsis, 6,
         " id  value\n"
         "────────────\n"
         " 1   abcde…\n"},
    };
    for (const Case& c : cases) {
        Table t = report_table();
        t.add_column({.header = "id"});
        t.add_column({.header = "value", .overflow = c.overflow, .max_width = c.max_width});
        t.add_row({"1", "abcdefghijklmn"});
        EXPECT_EQ(printed(t, 12), c.expected);
    }
}

TEST(Table, NoWrapColumnsBreakLast) {
    Table t = report_table();
    t.add_column({.header = "sensor", .no_wrap = true});
    t.add_column({.header = "note"});
    t.add_row({"a_very_long_sensor_name", "short words here"});
    const std::string out = printed(t, 30);
    EXPECT_NE(out.find("a_very_long_sensor_name"), std::string::npos) << out;
    // At a width the no-wrap column cannot keep, it is broken across lines, never cut.
    const std::string narrow = printed(t, 12);
    EXPECT_EQ(narrow.find("…"), std::string::npos) << narrow;
    std::string first_column;  // the pieces that start each row's line, joined
    for (std::size_t at = narrow.find("────────────\n") + 1; (at = narrow.find('\n', at)) != std::string::npos;) {
        const std::string line = narrow.substr(at + 1, narrow.find('\n', at + 1) - at - 1);
        if (line.size() > 1 && line[1] != ' ') first_column += line.substr(1, line.find(' ', 1) - 1);
        ++at;
    }
    EXPECT_EQ(first_column, "a_very_long_sensor_name") << narrow;
}

// A statistics table as the data commands print it: one name column, one of kinds, numbers.
Table statistics_table() {
    Table t = report_table("Statistics");
    t.add_column({.header = "variable", .style = "cyan", .no_wrap = true});
    t.add_column({.header = "kind"});
    for (const char* header : {"count", "mean", "std", "min", "max", "missing"})
        t.add_column({.header = header, .justify = Justify::right});
    t.add_row({"supply_temperature", "float", "262000", "26200.51", "1234.567", "-40.25", "99999.99", "0"});
    t.add_row({"mode", "int", "262000", "1.5", "0.5", "1", "2", "1204"});
    return t;
}

TEST(Table, TooWideATableGoesIntoBlocksAndNoValueIsCut) {
    const Table t = statistics_table();
    for (const int width : {80, 60, 40, 30}) {
        const std::string out = printed(t, width);
        EXPECT_EQ(out.find("…"), std::string::npos) << width << "\n" << out;
        for (const char* value : {"supply_temperature", "262000", "26200.51", "1234.567", "-40.25", "99999.99", "1204",
                                  "float", "count", "missing"})
            EXPECT_NE(out.find(value), std::string::npos) << value << " at " << width << "\n" << out;
        for (const int line : line_widths(t, width)) EXPECT_LE(line, width) << out;
    }
    EXPECT_EQ(printed(t, 60),
              "Statistics\n"
              " variable            kind    count      mean       std\n"
              "───────────────────────────────────────────────────────\n"
              " supply_temperature  float  262000  26200.51  1234.567\n"
              " mode                int    262000       1.5       0.5\n"
              "\n"
              " variable               min       max  missing\n"
              "───────────────────────────────────────────────\n"
              " supply_temperature  -40.25  99999.99        0\n"
              " mode                     1         2     1204\n");
}

TEST(Table, TextColumnsWrapBeforeTheTableSplits) {
    Table t = report_table();
    t.add_column({.header = "name", .no_wrap = true});
    t.add_column({.header = "rows", .justify = Justify::right});
    t.add_column({.header = "reason"});
    t.add_row({"sensors-2024", "26200", "too many gaps in the supply temperature"});
    EXPECT_EQ(printed(t, 40),
              " name           rows  reason\n"
              "────────────────────────────────────────\n"
              " sensors-2024  26200  too many gaps in\n"
              "                      the supply\n"
              "                      temperature\n");
}

TEST(Table, AtTheNaturalWidthNothingShrinksOrExpands) {
    Table t({.box = &term::k_box_square, .expand = true});
    t.add_column({.header = "name"});
    t.add_column({.header = "uuid"});
    t.add_row({"a dataset with a long name", "0b9c3a52-5a77-4a3e-9a55-7f6f7f0e3d11"});
    tarvo_test::CapturedTerminal piped({.is_terminal = false, .color = false, .width = 80, .natural_width = true});
    piped.console.print(t);
    piped.console.print(term::Padded(t, {0, 0, 0, 2}));
    const std::string out = piped.text();
    EXPECT_NE(out.find("│ a dataset with a long name │ 0b9c3a52-5a77-4a3e-9a55-7f6f7f0e3d11 │"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  │ a dataset with a long name │"), std::string::npos) << out;
    for (const int width : line_widths(t, term::k_natural_width)) EXPECT_EQ(width, 69);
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
