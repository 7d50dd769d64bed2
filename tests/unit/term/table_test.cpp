/*
 * Tests term::Table with its width rules, plus Table::grid and term::Padded. Columns are added
 * first, then rows of cells that may hold markup. Rendering at a width picks column widths: whole
 * columns never break their values, text columns wrap at words and then break words. If fitting
 * the window would cost clearly more lines than the natural width takes there, the natural width
 * is kept and the terminal wraps. printed goes through a captured console that is not a terminal;
 * line_widths renders directly and measures each line in display cells.
 */
#include "term/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// printed returns what an 80-cell (or given-width) console that is not a terminal writes for r, so
// styles are dropped and markup removed.
std::string printed(const term::Renderable& r, int width = 80) {
    tarvo_test::CapturedTerminal c({.width = width});
    c.console.print(r);
    return c.text();
}

// Widths are display cells of the plain text, not bytes, so box glyphs, emoji and wide characters
// count as a terminal shows them.
std::vector<int> line_widths(const term::Renderable& r, int width) {
    std::vector<int> widths;
    for (const term::Text& line : r.render(width)) widths.push_back(utf8::display_width(line.plain_text()));
    return widths;
}

// report_table uses the box whose only line is the rule under the header, with a left-justified
// title.
Table report_table(std::string title = {}) {
    return Table({.title = std::move(title), .title_justify = Justify::left, .box = &term::k_box_header_rule});
}

TEST(Table, HeaderRuleBoxDrawsOneRuleUnderTheHeader) {
    // The columns are 8, 12 and 3 cells plus one padding cell each side, 29 in all, the rule's
    // length. Printed rows end at their last character, so they are shorter.
    Table t = report_table("Model fit by sensor");
    t.add_column({.header = "sensor", .style = "cyan", .kind = term::ColumnKind::whole});
    // Right-justified columns align the numbers at their right edge, and the colour markup in the
    // cells is parsed away when printed plain.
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
    // The title goes above the frame and the caption below it, each left-justified as asked.
    Table t({.title = "Sensors",
             .title_justify = Justify::left,
             .caption = "site = east, north",
             .caption_justify = Justify::left});
    t.add_column({.header = "variable"});
    t.add_column({.header = "kind"});
    t.add_row({"speed", "float"});
    // A row shorter than the column list leaves its remaining cells empty.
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
    // Title and caption are centred over the 9-cell table ("abcde", two padding cells, two
    // borders), so each one-cell label gets four leading blanks.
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
    // With no rows the header and its separator are still drawn and closed by the bottom rule.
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
    // show_header false leaves out the header and its separator, so the frame goes straight to the
    // row.
    Table t({.box = &term::k_box_square, .show_header = false});
    // min_width 5 makes each column five cells wide though every cell holds one letter, so the
    // justification shows: centred puts two blanks on each side.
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
    t.add_column({.header = "name", .kind = term::ColumnKind::whole});
    t.add_column({.header = "description"});
    t.add_row({"alpha", "one two three four five six"});
    // "alpha" keeps its 5 cells in the whole column, leaving the description 15 after padding.
    // "one two three" (13) fits, but adding " four" would not, so it wraps there.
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
    // At 16 cells the id column takes 4, leaving the value 10, so the 26 letters fold into 10, 10
    // and 6.
    const char* folded =
        " id  value\n"
        "────────────────\n"
        " 1   abcdefghij\n"
        "     klmnopqrst\n"
        "     uvwxyz\n";
    // Ellipsis cuts only under a column's own max_width; narrowing by the window folds instead.
    // With max_width 6 five letters and the ellipsis remain and the rule shrinks to 12.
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
        // Only the value column's overflow and max_width vary between cases.
        t.add_column({.header = "value", .overflow = c.overflow, .max_width = c.max_width});
        t.add_row({"1", "abcdefghijklmnopqrstuvwxyz"});
        EXPECT_EQ(printed(t, 16), c.expected);
    }
}

TEST(Table, WholeColumnsAreNeverBrokenAndTheTableGrowsInstead) {
    Table t = report_table();
    t.add_column({.header = "sensor", .kind = term::ColumnKind::whole});
    t.add_column({.header = "note"});
    t.add_row({"a_very_long_sensor_name", "short words here"});
    // At 37 the sensor column needs 25 with padding, leaving the note 10, so it wraps to "short"
    // then "words here".
    EXPECT_EQ(printed(t, 37),
              " sensor                   note\n"
              "─────────────────────────────────────\n"
              " a_very_long_sensor_name  short\n"
              "                          words here\n");
    // Too narrow for the whole value beside the note at its narrowest: drawn at its natural width, one line a
    // row, for the terminal to wrap.
    for (const int width : {30, 12})
        EXPECT_EQ(printed(t, width),
                  " sensor                   note\n"
                  "───────────────────────────────────────────\n"
                  " a_very_long_sensor_name  short words here\n")
            << width;
}

// A statistics table as the data commands print it: one name column, one of kinds, numbers.
Table statistics_table() {
    // All columns but kind are whole, and their values are numbers or names that must never break.
    Table t = report_table("Statistics");
    t.add_column({.header = "variable", .style = "cyan", .kind = term::ColumnKind::whole});
    t.add_column({.header = "kind"});
    for (const char* header : {"count", "mean", "std", "min", "max", "missing"})
        t.add_column({.header = header, .justify = Justify::right, .kind = term::ColumnKind::whole});
    t.add_row({"supply_temperature", "float", "262000", "26200.51", "1234.567", "-40.25", "99999.99", "0"});
    t.add_row({"mode", "int", "262000", "1.5", "0.5", "1", "2", "1204"});
    return t;
}

TEST(Table, ATooWideTableStaysOneTableAndNoValueIsCut) {
    // Only "float" and "int" could narrow, and by too little to matter, so every width from 200
    // down to 30 prints the same natural text.
    const Table t = statistics_table();
    const std::string natural =
        "Statistics\n"
        " variable            kind    count      mean       std     min       max  missing\n"
        "──────────────────────────────────────────────────────────────────────────────────\n"
        " supply_temperature  float  262000  26200.51  1234.567  -40.25  99999.99        0\n"
        " mode                int    262000       1.5       0.5       1         2     1204\n";
    // Only the kinds may narrow, and 4 cells of them beside the numbers take 81: no width narrows the table, the
    // terminal wraps the lines instead.
    for (const int width : {200, 80, 60, 40, 30}) EXPECT_EQ(printed(t, width), natural) << width;
}

TEST(Table, TextColumnsWrapBeforeTheTableGrows) {
    Table t = report_table();
    t.add_column({.header = "name", .kind = term::ColumnKind::whole});
    t.add_column({.header = "rows", .justify = Justify::right});
    t.add_column({.header = "reason"});
    t.add_row({"sensors-2024", "26200", "too many gaps in the supply temperature"});
    // At 40 the whole name (14 with padding) and the rows count (7) stay put, leaving reason 17
    // cells. "too many gaps in" (16) fits; adding " the" would not.
    EXPECT_EQ(printed(t, 40),
              " name           rows  reason\n"
              "────────────────────────────────────────\n"
              " sensors-2024  26200  too many gaps in\n"
              "                      the supply\n"
              "                      temperature\n");
}

TEST(Table, AtTheNaturalWidthNothingShrinksOrExpands) {
    // expand is asked for, but the console below renders at the natural width, so it must not
    // stretch to 80.
    Table t({.box = &term::k_box_square, .expand = true});
    t.add_column({.header = "name"});
    t.add_column({.header = "uuid"});
    t.add_row({"a dataset with a long name", "0b9c3a52-5a77-4a3e-9a55-7f6f7f0e3d11"});
    // natural_width makes this console render at the table's natural width instead of its 80
    // cells.
    tarvo_test::CapturedTerminal piped({.is_terminal = false, .color = false, .width = 80, .natural_width = true});
    piped.console.print(t);
    // Padded adds two blank cells on the left without changing the table inside.
    piped.console.print(term::Padded(t, {0, 0, 0, 2}));
    const std::string out = piped.text();
    EXPECT_NE(out.find("│ a dataset with a long name │ 0b9c3a52-5a77-4a3e-9a55-7f6f7f0e3d11 │"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  │ a dataset with a long name │"), std::string::npos) << out;
    // Each line of the natural rendering measures 69 cells: 26 and 36 of text, four padding cells
    // and three borders.
    for (const int width : line_widths(t, term::k_natural_width)) EXPECT_EQ(width, 69);
}

TEST(Table, WidthRules) {
    using term::Cell;
    using term::ColumnKind;
    // Each case pairs a rule in words with columns, rows, a window width and the full expected
    // drawing.
    struct Case {
        const char* rule;
        std::vector<Column> columns;
        std::vector<std::vector<Cell>> rows;
        int width;
        const char* expected;
    };
    // Both ids are 36 cells, so with padding a whole id column takes 38 cells of any window.
    const std::string uuid = "0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91";
    const std::string other = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
    // The sims columns make Version and UUID whole, and the rest text that may wrap or break.
    const std::vector<Column> sims = {{.header = "Name"},
                                      {.header = "Version", .kind = ColumnKind::whole},
                                      {.header = "Description"},
                                      {.header = "Status"},
                                      {.header = "UUID", .kind = ColumnKind::whole}};
    // For example, in the first case at 53 cells the id column takes 38, the three borders take 3,
    // and name keeps 12, 10 of them for text. "pump line east" (14) therefore wraps after "pump
    // line". In the case at 40, 38 plus 3 borders already exceed the window, so the natural width
    // is kept.
    const std::vector<Case> cases = {
        {"an id stays whole; the text beside it wraps at words",
         {{.header = "id", .kind = ColumnKind::whole}, {.header = "name"}},
         {{uuid, "pump line east"}},
         53,
         "┏━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━┓\n"
         "┃ id                                   ┃ name       ┃\n"
         "┡━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━┩\n"
         "│ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ pump line  │\n"
         "│                                      │ east       │\n"
         "└──────────────────────────────────────┴────────────┘\n"},
        {"short names at 80: the text gives way, the widest first, down to breaking cells' words",
         sims,
         {{"plant", "3", "Plant floor sim", "BUILDING", uuid}, {"mixer", "1", "Plant floor sim", "BUILDING", other}},
         80,
         "┏━━━━━━┳━━━━━━━━━┳━━━━━━━━━━━━━┳━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┓\n"
         "┃ Name ┃ Version ┃ Description ┃ Status ┃ UUID                                 ┃\n"
         "┡━━━━━━╇━━━━━━━━━╇━━━━━━━━━━━━━╇━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┩\n"
         "│ plan │ 3       │ Plant floor │ BUILDI │ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │\n"
         "│ t    │         │ sim         │ NG     │                                      │\n"
         "│ mixe │ 1       │ Plant floor │ BUILDI │ 9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a │\n"
         "│ r    │         │ sim         │ NG     │                                      │\n"
         "└──────┴─────────┴─────────────┴────────┴──────────────────────────────────────┘\n"},
        {"long names at 80: the room goes where it saves the most lines, even to break a header's word",
         sims,
         {{"east-pump-line-winter-readings-with-the-new-valves-v2", "12",
           "A data-driven sim of the east pump line, learned from the winter readings of 2025", "CONFIGURED", uuid}},
         80,
         "┏━━━━━━━━┳━━━━━━━━━┳━━━━━━━━━━━━━┳━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┓\n"
         "┃ Name   ┃ Version ┃ Description ┃ Stat ┃ UUID                                 ┃\n"
         "┃        ┃         ┃             ┃ us   ┃                                      ┃\n"
         "┡━━━━━━━━╇━━━━━━━━━╇━━━━━━━━━━━━━╇━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┩\n"
         "│ east-p │ 12      │ A           │ CONF │ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │\n"
         "│ ump-li │         │ data-driven │ IGUR │                                      │\n"
         "│ ne-win │         │ sim of the  │ ED   │                                      │\n"
         "│ ter-re │         │ east pump   │      │                                      │\n"
         "│ adings │         │ line,       │      │                                      │\n"
         "│ -with- │         │ learned     │      │                                      │\n"
         "│ the-ne │         │ from the    │      │                                      │\n"
         "│ w-valv │         │ winter      │      │                                      │\n"
         "│ es-v2  │         │ readings of │      │                                      │\n"
         "│        │         │ 2025        │      │                                      │\n"
         "└────────┴─────────┴─────────────┴──────┴──────────────────────────────────────┘\n"},
        {"a name that is one long word shares the room with the description beside it",
         {{.header = "Name"}, {.header = "Description"}, {.header = "UUID", .kind = ColumnKind::whole}},
         {{"east-pump-line-winter-readings-with-the-new-valves-v2",
           "A data-driven sim of the east pump line, learned from the winter readings of 2025", uuid}},
         100,
         "┏━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┓\n"
         "┃ Name               ┃ Description                          ┃ UUID                                 ┃\n"
         "┡━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┩\n"
         "│ east-pump-line-win │ A data-driven sim of the east pump   │ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │\n"
         "│ ter-readings-with- │ line, learned from the winter        │                                      │\n"
         "│ the-new-valves-v2  │ readings of 2025                     │                                      │\n"
         "└────────────────────┴──────────────────────────────────────┴──────────────────────────────────────┘\n"},
        {"an id in a text column stays whole and keeps its column that wide",
         {{.header = "Name"}, {.header = "Simulator"}, {.header = "Updated", .kind = ColumnKind::whole}},
         {{"Night shift at full load", "pump-line", "2026-02-01"}, {"Cold start", Cell::whole(uuid), "2026-02-03"}},
         64,
         "┏━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━┓\n"
         "┃ Name     ┃ Simulator                            ┃ Updated    ┃\n"
         "┡━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━┩\n"
         "│ Night    │ pump-line                            │ 2026-02-01 │\n"
         "│ shift at │                                      │            │\n"
         "│ full     │                                      │            │\n"
         "│ load     │                                      │            │\n"
         "│ Cold     │ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ 2026-02-03 │\n"
         "│ start    │                                      │            │\n"
         "└──────────┴──────────────────────────────────────┴────────────┘\n"},
        {"whole columns that cannot fit: the table keeps its natural width, one line a row",
         {{.header = "name"},
          {.header = "uuid", .kind = ColumnKind::whole},
          {.header = "cluster", .kind = ColumnKind::whole},
          {.header = "created by"}},
         {{"pump line east, winter readings", uuid, other, "ada@example.com"}},
         80,
         "┏━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━"
         "━━━┳━━━━━━━━━━━━━━━━━┓\n"
         "┃ name                            ┃ uuid                                 ┃ cluster                           "
         "   ┃ created by      ┃\n"
         "┡━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━"
         "━━━╇━━━━━━━━━━━━━━━━━┩\n"
         "│ pump line east, winter readings │ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ "
         "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a │ ada@example.com │\n"
         "└─────────────────────────────────┴──────────────────────────────────────┴───────────────────────────────────"
         "───┴─────────────────┘\n"},
        {"narrowed, it takes a few more of the window's lines than its natural width (11 against 10): it is drawn "
         "inside the window",
         {{.header = "UUID", .kind = ColumnKind::whole}, {.header = "Description"}},
         {{uuid, "Plant floor sim"}},
         47,
         "┏━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━┓\n"
         "┃ UUID                                 ┃ Desc ┃\n"
         "┃                                      ┃ ript ┃\n"
         "┃                                      ┃ ion  ┃\n"
         "┡━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━┩\n"
         "│ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ Plan │\n"
         "│                                      │ t    │\n"
         "│                                      │ floo │\n"
         "│                                      │ r    │\n"
         "│                                      │ sim  │\n"
         "└──────────────────────────────────────┴──────┘\n"},
        {"narrowed, it would take clearly more of the window's lines than its natural width (14 against 10), which "
         "it keeps",
         {{.header = "UUID", .kind = ColumnKind::whole}, {.header = "Description"}},
         {{uuid, "Plant floor sim of line one"}},
         47,
         "┏━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┓\n"
         "┃ UUID                                 ┃ Description                 ┃\n"
         "┡━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┩\n"
         "│ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ Plant floor sim of line one │\n"
         "└──────────────────────────────────────┴─────────────────────────────┘\n"},
        {"a text column narrower than the narrowest counts as its own width",
         {{.header = "id", .kind = ColumnKind::whole}, {.header = "#"}, {.header = "note"}},
         {{uuid, "ab", "one two three"}},
         52,
         "┏━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━┳━━━━━━┓\n"
         "┃ id                                   ┃ #  ┃ note ┃\n"
         "┡━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━╇━━━━━━┩\n"
         "│ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ ab │ one  │\n"
         "│                                      │    │ two  │\n"
         "│                                      │    │ thre │\n"
         "│                                      │    │ e    │\n"
         "└──────────────────────────────────────┴────┴──────┘\n"},
        {"of two splits that break as many words, the one that breaks them in the column that folds",
         {{.header = "a"}, {.header = "b", .overflow = Overflow::fold}},
         {{"abcdef", "abcdef"}},
         17,
         "┏━━━━━━━━┳━━━━━━┓\n"
         "┃ a      ┃ b    ┃\n"
         "┡━━━━━━━━╇━━━━━━┩\n"
         "│ abcdef │ abcd │\n"
         "│        │ ef   │\n"
         "└────────┴──────┘\n"},
        {"too narrow for the id beside the text at its narrowest: the table keeps its natural width",
         {{.header = "id", .kind = ColumnKind::whole}, {.header = "name"}},
         {{uuid, "pump line east"}},
         40,
         "┏━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━┓\n"
         "┃ id                                   ┃ name           ┃\n"
         "┡━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━┩\n"
         "│ 0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91 │ pump line east │\n"
         "└──────────────────────────────────────┴────────────────┘\n"},
        {"a long word in a text column breaks down to the narrowest",
         {{.header = "dataset"}},
         {{uuid}},
         8,
         "┏━━━━━━┓\n"
         "┃ data ┃\n"
         "┃ set  ┃\n"
         "┡━━━━━━┩\n"
         "│ 0c9d │\n"
         "│ 4e52 │\n"
         "│ -1f4 │\n"
         "│ d-4d │\n"
         "│ 0e-9 │\n"
         "│ a51- │\n"
         "│ 2f6a │\n"
         "│ 3c1d │\n"
         "│ 7e91 │\n"
         "└──────┘\n"},
        {"a whole column's header wraps between its words, never inside one",
         {{.header = "Historian Enabled", .kind = ColumnKind::whole}, {.header = "Image"}},
         {{"True", "tarvo/pump"}},
         21,
         "┏━━━━━━━━━━━┳━━━━━━━┓\n"
         "┃ Historian ┃ Image ┃\n"
         "┃ Enabled   ┃       ┃\n"
         "┡━━━━━━━━━━━╇━━━━━━━┩\n"
         "│ True      │ tarvo │\n"
         "│           │ /pump │\n"
         "└───────────┴───────┘\n"},
        {"an address stays whole; a text header's word breaks once its cells' have",
         {{.header = "Address", .kind = ColumnKind::whole}, {.header = "Historian", .overflow = Overflow::fold}},
         {{"localhost:38053", "no"}},
         26,
         "┏━━━━━━━━━━━━━━━━━┳━━━━━━┓\n"
         "┃ Address         ┃ Hist ┃\n"
         "┃                 ┃ oria ┃\n"
         "┃                 ┃ n    ┃\n"
         "┡━━━━━━━━━━━━━━━━━╇━━━━━━┩\n"
         "│ localhost:38053 │ no   │\n"
         "└─────────────────┴──────┘\n"},
        {"only a column's own maximum cuts a whole value",
         {{.header = "id", .kind = ColumnKind::whole, .max_width = 9}},
         {{uuid}},
         80,
         "┏━━━━━━━━━━━┓\n"
         "┃ id        ┃\n"
         "┡━━━━━━━━━━━┩\n"
         "│ 0c9d4e52… │\n"
         "└───────────┘\n"},
    };
    for (const Case& c : cases) {
        // Each case uses a default Table, whose frame has a border before, between and after its
        // columns and a heavy header section.
        Table t;
        for (const Column& column : c.columns) t.add_column(column);
        for (const auto& row : c.rows) t.add_row(row);
        // The rule text is streamed into the assertion so a mismatch names the failing case.
        EXPECT_EQ(printed(t, c.width), c.expected) << c.rule;
    }
}

// Whether a table keeps its natural width follows the rows of the window each of its lines takes there: as many as
// the cells it shows, the blanks that end it left out, as it is printed.
TEST(Table, ALineTakesTheWindowsRowsOfTheCellsItShows) {
    // At its natural width, 180 cells, each line of the frame takes 4 rows of a window of 50, and a title or caption
    // as many as the cells it is drawn in: 1 on the left, 2 centred (99 cells), 4 on the right. Narrowed into the
    // window the table takes 27 rows: clearly more than the natural width's 21 with the label on the left, so it
    // keeps that; within a quarter more of its 22 or 24 otherwise.
    const auto reports = [](term::TableOptions options) {
        // The lambda makes tables differing only in options, so title or caption placement alone
        // decides whether the narrowed fit is kept.
        Table t(std::move(options));
        t.add_column({.header = "sim", .kind = term::ColumnKind::whole});
        t.add_column({.header = "report"});
        t.add_row({"0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91",
                   "the sim was not scored: no episode of its cluster kept two hundred rows or more once the gaps "
                   "were cut, so its rollout had no data at all"});
        return t;
    };
    // Without a frame on the right, a row shows up to its last cell: at its natural width, 142 cells, the long note
    // and the rule take 3 rows of the window each, the header and the short rows one: 10, against 17 narrowed.
    Table notes = report_table();
    notes.add_column({.header = "id", .kind = term::ColumnKind::whole});
    notes.add_column({.header = "note"});
    notes.add_row({"0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91",
                   "the sim was not scored: no episode of its cluster kept two hundred rows or more once the gaps were "
                   "cut"});
    for (const char* id : {"9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90",
                           "7c9e1a3b-5d7f-4a2c-9e4b-6d8f0a2c4e6b"})
        notes.add_row({id, "ok"});

    // Each case gives the natural width in cells and, when the table is narrowed, the number of
    // lines expected at 50 cells.
    struct Case {
        const char* label;
        Table table;
        int natural;  // cells
        int inside;   // the lines narrowed into the window; 0: it keeps its natural width
    };
    const std::vector<Case> cases = {
        {"a title on the left", reports({.title = "Simulation reports", .title_justify = Justify::left}), 180, 0},
        {"a caption on the left", reports({.caption = "Simulation reports", .caption_justify = Justify::left}), 180, 0},
        {"a centred title", reports({.title = "Simulation reports"}), 180, 27},
        {"a title on the right", reports({.title = "Simulation reports", .title_justify = Justify::right}), 180, 27},
        {"rows without a frame on the right", notes, 142, 0},
    };
    for (const Case& c : cases) {
        // Rendering at k_natural_width gives the lines the window is compared against; their
        // widest must equal the stated natural width.
        const std::vector<int> natural = line_widths(c.table, term::k_natural_width);
        ASSERT_EQ(*std::max_element(natural.begin(), natural.end()), c.natural) << c.label;
        const std::vector<int> widths = line_widths(c.table, 50);
        // A narrowed table must have exactly the expected number of lines, each within 50 cells.
        if (c.inside > 0) {
            EXPECT_EQ(widths.size(), static_cast<std::size_t>(c.inside)) << c.label;
            for (const int width : widths) EXPECT_LE(width, 50) << c.label;
        } else {
            // Otherwise the window's rendering must match the natural one line for line.
            EXPECT_EQ(widths, natural) << c.label;
        }
    }
}

// min_width 6 widens k beyond its one-letter contents. max_width 3 cuts "abcdef" to two letters
// and an ellipsis, the same cut as overflow ellipsis elsewhere.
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
    // Every line measures 27 cells: borders, padding and columns of 8 and 12. The check-mark and
    // cross markup is parsed, and emoji, the warning sign with its selector and each CJK character
    // take two cells.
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

TEST(Table, EveryLineFitsTheWidthOrTheTableKeepsItsNaturalWidth) {
    // The title is longer than the narrower tables, so it must wrap within them rather than widen
    // the lines.
    Table t({.title = "A title long enough to wrap over several lines of a narrow table"});
    t.add_column({.header = "a", .overflow = Overflow::fold});
    t.add_column({.header = "b", .kind = term::ColumnKind::whole});
    t.add_column({.header = "c"});
    for (int i = 0; i < 5; ++i)
        t.add_row({"some words in a cell", "whole_value_" + std::to_string(i), "日本語の文字列"});
    // At 80 and 60 every line, the title's included, fits within the window.
    for (const int width : {80, 60})
        for (const int line : line_widths(t, width)) EXPECT_LE(line, width) << "width " << width;
    // 31 holds the two text columns at their narrowest (4) beside the whole one (13) and the frame (10), but
    // narrowed that far the rows take clearly more lines than the natural width, 57, takes of so narrow a window.
    for (const int width : {31, 30, 20, 13})
        for (const int line : line_widths(t, width)) EXPECT_EQ(line, 57) << "width " << width;
}

TEST(Table, StylesShowOnlyOnATerminal) {
    Table t = report_table();
    // The header is bold and the cyan style colours the column's cells, but only on the terminal;
    // the plain capture shows the same layout without codes.
    t.add_column({.header = "h", .style = "cyan"});
    t.add_row({"x"});
    tarvo_test::CapturedTerminal tty({.is_terminal = true, .color = true, .width = 80});
    tty.console.print(t);
    EXPECT_EQ(tty.text(), " \x1b[1mh\x1b[0m\n───\n \x1b[36mx\x1b[0m\n");
    EXPECT_EQ(printed(t), " h\n───\n x\n");
}

TEST(Table, ExpandFillsTheWidth) {
    // With expand every line, the frame and header of a table without rows, is exactly the 20-cell
    // width.
    Table t({.box = &term::k_box_square, .expand = true});
    t.add_column({.header = "a"});
    t.add_column({.header = "b"});
    for (const int width : line_widths(t, 20)) EXPECT_EQ(width, 20);
}

TEST(Table, MoreCellsThanColumnsIsAnError) {
    Table t;
    t.add_column({.header = "only"});
    // One column given two cells is refused with invalid_argument, whereas too few cells are
    // padded with empty ones.
    EXPECT_THROW(t.add_row({"a", "b"}), std::invalid_argument);
}

TEST(Table, MarkupInCellsIsParsedAndEscapedTextIsNot) {
    Table t = report_table();
    t.add_column({.header = "name"});
    // escape keeps the brackets as text, so "sales [2024]" keeps its 12 cells and sets the rule at
    // 14.
    t.add_row({term::escape("sales [2024]")});
    // Unescaped [bold] is markup and vanishes when printed plain.
    t.add_row({"[bold]x[/bold]"});
    EXPECT_EQ(printed(t), " name\n──────────────\n sales [2024]\n x\n");
}

TEST(Grid, ColumnsArePaddingApartWithNothingAtTheEdges) {
    // A grid has no frame. Padding {0, 2} puts two cells between columns and, as the output shows,
    // none at the outer edges.
    Table g = Table::grid({0, 2});
    g.add_column({.style = "dim"});
    g.add_column({});
    g.add_row({"simulation score", "[bold green]96.2[/bold green][dim] / 100[/dim]"});
    // An empty first cell still keeps its column's width, so "late" lines up under the score.
    g.add_row({"", "[yellow]late[/yellow]"});
    g.add_row({"variables", "12 sensor(s), 3 action(s)"});
    // Padded with left 2 and false shifts the grid right without stretching it to the width.
    EXPECT_EQ(printed(term::Padded(g, {0, 0, 0, 2}, false)),
              "  simulation score  96.2 / 100\n"
              "                    late\n"
              "  variables         12 sensor(s), 3 action(s)\n");
}

TEST(Padding, AddsLinesAndCellsAround) {
    Table g = Table::grid();
    g.add_column({});
    g.add_row({"x"});
    // Padding {1, 1, 1, 3} adds a blank line above and below, one cell on the right and three on
    // the left, so the one-cell grid becomes 5 cells wide and 3 lines tall.
    const std::vector<term::Text> lines = term::Padded(g, {1, 1, 1, 3}, false).render(80);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].plain_text(), "     ");
    EXPECT_EQ(lines[1].plain_text(), "   x ");
    EXPECT_EQ(lines[2].plain_text(), "     ");
    // Expanded, the lines fill the width.
    for (const term::Text& line : term::Padded(g, {0, 2}).render(10)) EXPECT_EQ(line.width(), 10);
}

}  // namespace
