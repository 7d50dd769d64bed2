/*
 * Tests term::TransferRow, a one-line progress row that is fed with update(done, total, rate) and
 * read back with line(width). The table-driven test checks the exact plain text at each width, and
 * that the line stays narrower than that width. The other tests check that the rate is kept once
 * the transfer is complete, that an escape byte in the description never reaches the text, that a
 * non-terminal console gets no output, and that on a terminal the row is gone once the object
 * leaves scope. A Screen replays the captured bytes so only what stays visible is compared.
 */
#include "term/transfer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/screen.hpp"
#include "support/term_capture.hpp"

namespace {

using tarvo_test::CapturedTerminal;

// Each count is a number of cells, one glyph each; bar(7, 12) is the 19-cell bar the 80-column
// case expects at 42%, and bar(30, 0) is a full bar.
std::string bar(int full, int empty) {
    std::string out;
    for (int i = 0; i < full; ++i) out += "━";
    for (int i = 0; i < empty; ++i) out += "─";
    return out;
}

// The numbers are never cut: the description, the rate and the bar give way first.
TEST(TransferRow, TheNumbersAlwaysShowAndTheRestFitsTheWidth) {
    struct Case {
        std::string description;
        int width;
        std::uint64_t done, total;
        double rate;
        std::string line;
    };
    // At 40 columns the bar and the rate drop out and the description ends in an ellipsis. A total
    // of 0 shows only the byte count, and at 20 columns the rate is dropped too.
    const Case cases[] = {
        {"Uploading sensors.csv", 80, 84'000'000, 200'000'000, 4'100'000,
         "⠋ Uploading sensors.csv " + bar(7, 12) + "  42%  84.0 MB / 200.0 MB · 4.1 MB/s"},
        {"Uploading sensors.csv", 40, 84'000'000, 200'000'000, 4'100'000, "⠋ Uploading s…  42%  84.0 MB / 200.0 MB"},
        {"Uploading sensors.csv", 80, 1'500'000, 1'500'000, 0,
         "⠋ Uploading sensors.csv " + bar(30, 0) + " 100%  1.5 MB / 1.5 MB"},
        // A reply of unknown length: no share and no bar.
        {"Downloading trace.csv", 80, 5'000'000, 0, 1'000'000, "⠋ Downloading trace.csv 5.0 MB · 1.0 MB/s"},
        {"Downloading trace.csv", 20, 5'000'000, 0, 1'000'000, "⠋ Downloadi… 5.0 MB"},
    };
    for (const Case& c : cases) {
        CapturedTerminal t({.width = c.width});
        term::TransferRow row(t.console, c.description);
        row.update(c.done, c.total, c.rate);
        const term::Text line = row.line(c.width);
        EXPECT_EQ(line.plain_text(), c.line) << c.width;
        // Strictly less: the row never reaches the last column.
        EXPECT_LT(line.width(), c.width);
    }
}

TEST(TransferRow, FiguresStayAsTheyEndedWhileThePeerWorks) {
    CapturedTerminal t;
    term::TransferRow row(t.console, "Uploading a.csv");
    row.update(2'000'000, 2'000'000, 1'000'000);
    // After done equals total, a new lower rate must not replace the 1.0 MB/s shown.
    row.update(2'000'000, 2'000'000, 10);  // the average falls while nothing moves
    EXPECT_NE(row.line(80).plain_text().find("· 1.0 MB/s"), std::string::npos) << row.line(80).plain_text();
}

TEST(TransferRow, ControlCharactersInTheDescriptionAreShownNotObeyed) {
    CapturedTerminal t;
    // If passed through raw, \x1b[2J would clear the screen, so the test asserts no ESC byte
    // survives.
    term::TransferRow row(t.console, "Uploading \x1b[2Jx.csv");
    row.update(1, 2, 0);
    EXPECT_EQ(row.line(80).plain_text().find('\x1b'), std::string::npos);
}

TEST(TransferRow, WithoutATerminalNothingIsWritten) {
    // Neither the updates nor the destructor at the end of the inner scope may write anything
    // here.
    CapturedTerminal t({.is_terminal = false, .width = 80});
    {
        term::TransferRow row(t.console, "Uploading a.csv");
        row.update(1, 2, 1);
        row.update(2, 2, 1);
    }
    EXPECT_EQ(t.text(), "");
}

TEST(TransferRow, OnATerminalItIsErasedWhenItEnds) {
    CapturedTerminal t({.is_terminal = true, .color = true, .width = 80});
    t.console.print("before");
    {
        term::TransferRow row(t.console, "Uploading a.csv");
        row.update(1, 2, 1);
        t.console.print("a line printed meanwhile");
        row.update(2, 2, 1);
    }
    t.console.print("after");
    EXPECT_NE(t.text().find("Uploading a.csv"), std::string::npos);  // it was shown
    // The Screen applies the cursor controls, so only lines still visible remain: the row must be
    // erased, the interleaved print kept in order, and the cursor shown.
    tarvo_test::Screen screen(80, 24);
    screen.feed(t.text());
    EXPECT_EQ(screen.text(), "before\na line printed meanwhile\nafter\n");
    EXPECT_TRUE(screen.cursor_visible());
}

}  // namespace
