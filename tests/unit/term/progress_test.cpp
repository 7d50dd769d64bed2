/*
 * Exercises term::Progress, which keeps one row per task (icon, description, bar, detail), and
 * term::decimal_size. add_row returns an index that later update calls pass back, and an update
 * changes only the fields it sets: a row given just an icon keeps its completion and detail.
 * lines() renders the rows directly, while start and stop drive what reaches the console. Off a
 * terminal the rows are written once at stop; on a terminal they are redrawn live and replayed
 * through Screen to check the final picture.
 */
#include "term/progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/screen.hpp"
#include "support/term_capture.hpp"

namespace {

using tarvo_test::CapturedTerminal;

TEST(Progress, RowsShowIconDescriptionBarAndDetail) {
    CapturedTerminal c;
    term::Progress progress(c.console);
    // Markup in the detail is parsed, so plain_text shows only its words. The returned index is
    // what update takes later.
    const std::size_t a = progress.add_row({.description = "alpine", .detail = "[dim]waiting[/dim]"});
    const std::size_t b = progress.add_row({.description = "x     "});
    // completed is a fraction of the default 30-cell bar: 0.5 fills 15 cells with the heavy glyph
    // and leaves 15 thin ones.
    progress.update(a, {.completed = 0.5, .detail = " 50%  [dim]1/2 layers · 10 bytes[/dim]"});
    progress.update(b, {.completed = 1.0, .detail = "[green]pulled[/green]", .icon = "[green]✓[/green]"});
    const std::vector<term::Text> lines = progress.lines();
    ASSERT_EQ(lines.size(), 2u);
    // A row without an icon starts with two blanks in its place. The detail here begins with its
    // own space, so two blanks separate bar and percentage.
    EXPECT_EQ(lines[0].plain_text(), "  alpine ━━━━━━━━━━━━━━━───────────────  50%  1/2 layers · 10 bytes");
    // The description is used as given, trailing blanks included, so "x     " lines up with
    // "alpine".
    EXPECT_EQ(lines[1].plain_text(), "✓ x      ━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━ pulled");
}

// A row too wide for the window narrows its bar first, so the share done stays in view; only a bar at
// its narrowest lets the detail be cut.
TEST(Progress, ANarrowWindowShrinksTheBarBeforeTheDetail) {
    // Each case pairs a window width with the single line expected once the progress stops.
    struct Case {
        int width;
        std::string line;
    };
    // The filled part is rounded down: 0.42 fills 12 of 30 cells at width 80, 3 of 8 at 50 and 2
    // of 5 at 40. At 30 the bar stays at 5 and the detail is cut with an ellipsis instead.
    const Case cases[] = {
        {80, "  ddm-compute ━━━━━━━━━━━━──────────────────  42%  3/7 layers · 12.3 MB"},
        {50, "  ddm-compute ━━━─────  42%  3/7 layers · 12.3 MB"},
        {40, "  ddm-compute ━━───  42%  3/7 layers ·…"},
        {30, "  ddm-compute ━━───  42%  3/…"},
    };
    for (const Case& c : cases) {
        CapturedTerminal t({.width = c.width});
        term::Progress progress(t.console);
        const std::size_t row = progress.add_row({.description = "ddm-compute"});
        progress.update(row, {.completed = 0.42, .detail = " 42%  [dim]3/7 layers · 12.3 MB[/dim]"});
        // Starting and stopping on a non-terminal console writes the rows once, so the captured
        // text is exactly the final line.
        progress.start();
        progress.stop();
        // Streaming the width into the assertion names the failing case.
        EXPECT_EQ(t.text(), c.line + "\n") << c.width;
    }
}

TEST(Progress, TheBarTurnsGreenWhenFinished) {
    CapturedTerminal c({.is_terminal = true, .color = true, .width = 100});
    // bar_width fixes the bar at 4 cells, so half done fills 2 of them.
    term::Progress progress(c.console, {.bar_width = 4});
    const std::size_t row = progress.add_row({.description = "d"});
    progress.update(row, {.completed = 0.5});
    // render(true, true) keeps the escape codes; a bar still in progress draws its filled part
    // with the cyan code.
    EXPECT_EQ(progress.lines()[0].render(true, true).find("\x1b[36m━━\x1b[0m") != std::string::npos, true);
    progress.update(row, {.completed = 1.0});
    // Once completed reaches 1.0 all four filled cells carry the green code instead.
    EXPECT_NE(progress.lines()[0].render(true, true).find("\x1b[32m━━━━\x1b[0m"), std::string::npos);
}

TEST(Progress, WithoutATerminalTheRowsArePrintedOnceWhenItStops) {
    CapturedTerminal c({.width = 60});
    {
        // The inner scope makes the progress object's destructor run before the final check,
        // proving it adds no extra output.
        term::Progress progress(c.console, {.bar_width = 3});
        const std::size_t row = progress.add_row({.description = "img"});
        progress.start();
        progress.update(row, {.completed = 1.0, .detail = "done", .icon = "✓"});
        // Off a terminal nothing is written while the progress is running, even after an update.
        EXPECT_EQ(c.text(), "");
        progress.stop();
        // A second stop writes nothing more, and neither does the destructor at the end of the
        // scope: the output holds one line.
        progress.stop();
    }
    // With bar_width 3 and completion 1.0 all three cells are filled; the icon and detail replace
    // the blanks and the empty detail.
    EXPECT_EQ(c.text(), "✓ img ━━━ done\n");
}

TEST(Progress, EightWorkersUpdateTheirRowsWhileItDraws) {
    CapturedTerminal c({.is_terminal = true, .color = true, .width = 100});
    term::Progress progress(c.console);
    std::vector<std::size_t> rows;
    // All rows are added from this thread before start, so the workers only ever update existing
    // indices.
    for (int i = 0; i < 8; ++i) rows.push_back(progress.add_row({.description = "image-" + std::to_string(i)}));
    progress.start();
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&, i] {
            for (int step = 1; step <= 200; ++step)
                progress.update(rows[i], {.completed = step / 200.0, .detail = std::to_string(step)});
            progress.update(rows[i], {.icon = "[green]✓[/green]"});
        });
    for (std::thread& worker : workers) worker.join();
    // The workers are joined first, so this print lands while the rows are still live and must
    // appear above them.
    c.console.print("a line printed meanwhile");
    progress.stop();

    // Screen replays the escape sequences into a 100 by 30 grid, so lines() is what a terminal
    // finally shows, not every redraw on the way.
    tarvo_test::Screen screen(100, 30);
    screen.feed(c.text());
    const std::vector<std::string> lines = screen.lines();
    // Nine lines prove no stale frame remains: the printed line, then the eight finished rows in
    // the order they were added.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "a line printed meanwhile");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[i + 1], "✓ image-" + std::to_string(i) + " ━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━ 200");
}

TEST(DecimalSize, UsesUnitsOfAThousand) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Units step by 1000, with one rounded decimal past plain bytes. 999,949 gives 999.9 kB, while
    // 999,950 would round to 1000.0 kB and is shown as 1.0 MB instead. A single byte is singular.
    const Case cases[] = {{0, "0 bytes"},      {1, "1 byte"},           {999, "999 bytes"},
                          {1000, "1.0 kB"},    {1500, "1.5 kB"},        {999'949, "999.9 kB"},
                          {999'950, "1.0 MB"}, {12'345'678, "12.3 MB"}, {5'000'000'000, "5.0 GB"}};
    // Streaming the byte count into the assertion names the failing case.
    for (const Case& k : cases) EXPECT_EQ(term::decimal_size(k.bytes), k.text) << k.bytes;
}

}  // namespace
