/*
 * Tests term::Status, a one-line status shown while work runs, and term::LivePause. Off a terminal
 * the status draws nothing, but prints made meanwhile go through. On a terminal it draws its line
 * and erases it around each print, so the print lands on a clean row. stop and start hide and
 * redraw it, and when it ends nothing is left and the cursor is visible. Screen replays the
 * captured bytes so the tests check what finally remains visible rather than every byte on the
 * way.
 */
#include "term/status.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/screen.hpp"
#include "support/term_capture.hpp"

namespace {

using tarvo_test::CapturedTerminal;

// screen_of replays bytes on an 80 by 24 screen and returns the text left on it.
std::string screen_of(const std::string& bytes) {
    tarvo_test::Screen screen(80, 24);
    screen.feed(bytes);
    return screen.text();
}

TEST(Status, WithoutATerminalNothingIsShownButPrintsGoThrough) {
    CapturedTerminal c;
    {
        // The inner scope ends the status before the output is read, so its destructor's output is
        // part of the check.
        term::Status status(c.console, "Running job...");
        c.console.print("between");
        status.update("Running job (1/3 finished)");
        // stop, start and the destructor add nothing off a terminal, so the one print is all the
        // output.
        status.stop();
        status.start();
    }
    EXPECT_EQ(c.text(), "between\n");
}

TEST(Status, OnATerminalPrintsStepAsideAndNothingIsLeftBehind) {
    CapturedTerminal c({.is_terminal = true, .color = true, .width = 80});
    {
        term::Status status(c.console, "Validating 'x'...");
        c.console.print("[yellow]a warning[/yellow]");
        // The bytes still contain both texts, showing they were drawn, though neither remains on
        // the final screen.
        status.update("Running 'x' against the mock sim for 50 steps...");
        status.stop();
        // While the status is stopped a print goes straight through; start then redraws it until
        // the destructor erases it for good.
        c.console.print("the supplier's own line");
        status.start();
    }
    c.console.print("done");
    const std::string bytes = c.text();
    EXPECT_NE(bytes.find("Validating 'x'..."), std::string::npos);
    EXPECT_NE(bytes.find("for 50 steps..."), std::string::npos);
    EXPECT_EQ(screen_of(bytes), "a warning\nthe supplier's own line\ndone\n");
    tarvo_test::Screen screen;
    screen.feed(bytes);
    // A fresh Screen fed all the bytes shows the cursor, so the status leaves it visible once it
    // is gone.
    EXPECT_TRUE(screen.cursor_visible());
}

TEST(Status, AQuestionAskedMeanwhileHasTheScreenAndTheCursor) {
    CapturedTerminal c({.is_terminal = true, .color = false, .width = 80});
    term::Status status(c.console, "Waiting for the job...");
    tarvo_test::Screen screen;
    {
        // For as long as the pause lives the status is erased and the cursor shown, so a question
        // asked meanwhile has the screen to itself.
        const term::LivePause pause(c.terminal);
        screen.feed(c.text());
        EXPECT_EQ(screen.text(), "");
        EXPECT_TRUE(screen.cursor_visible());
    }
    // After the pause ends the status is drawn again and the cursor hidden again, as a replay of
    // all bytes shows.
    tarvo_test::Screen after;
    after.feed(c.text());
    EXPECT_NE(after.text().find("Waiting for the job..."), std::string::npos);
    EXPECT_FALSE(after.cursor_visible());
}

// A window narrowed after the width was measured: the frame on its way is cut by the terminal, not
// wrapped onto a second row that erasing would miss.
TEST(Status, AFrameForAWiderWindowTakesOneRow) {
    CapturedTerminal c({.is_terminal = true, .color = false, .width = 80});
    c.console.print("above");
    { const term::Status status(c.console, std::string(100, 'x')); }
    c.console.print("done");
    tarvo_test::Screen screen(40, 10, tarvo_test::OnResize::keep_rows);
    screen.feed(c.text());
    EXPECT_EQ(screen.text(), "above\ndone\n");
}

TEST(Status, TheTextIsOneLineCutToTheWidth) {
    CapturedTerminal c({.is_terminal = true, .color = false, .width = 20});
    // Only the first line of the text is shown, cut to fit 20 cells with an ellipsis.
    term::Status status(c.console, "a label much longer than twenty cells\nsecond line");
    const std::string bytes = c.text();
    tarvo_test::Screen screen(20, 5);
    screen.feed(bytes);
    ASSERT_EQ(screen.lines().size(), 1u);
    // Whatever precedes the first space is skipped, so only the label's cut is compared.
    EXPECT_EQ(screen.lines()[0].substr(screen.lines()[0].find(' ') + 1), "a label much lon…");
}

}  // namespace
