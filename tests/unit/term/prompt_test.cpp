/*
 * Tests the line prompts in term: ask_text, ask_int, ask_float, confirm and confirm_or_abort, each
 * reading from a console whose input is a given string. A prompt writes the question with its
 * default in brackets and reads a line. A refused answer prints a short reason and then the prompt
 * again, until an answer is accepted. With piped input the answer is echoed, so the captured text
 * reads like a session, and running out of input raises exits::Abort rather than returning
 * anything.
 */
#include "term/prompt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "exits/exits.hpp"
#include "support/term_capture.hpp"

namespace {

using tarvo_test::CapturedTerminal;

// piped makes an 80-cell console that is not a terminal and whose input is the given string, moved
// in.
CapturedTerminal piped(std::string input) { return CapturedTerminal({.width = 80}, std::move(input)); }

TEST(AskText, EnterKeepsTheDefaultAndAnAnswerComesAsTyped) {
    // The first, empty line takes the default. The second is returned exactly as typed, its
    // surrounding blanks included.
    CapturedTerminal c = piped("\n  my data  \n");
    EXPECT_EQ(term::ask_text(c.console, "Dataset name", "sensors"), "sensors");
    EXPECT_EQ(term::ask_text(c.console, "Dataset name", "sensors"), "  my data  ");
    // Piped answers are echoed, so the output reads like the session.
    EXPECT_EQ(c.text(), "Dataset name [sensors]: \nDataset name [sensors]:   my data  \n");
}

TEST(AskText, WithoutADefaultAnEmptyLineAsksAgain) {
    // Without a default the empty line is refused silently and the prompt repeats, so "name"
    // answers the first question.
    CapturedTerminal c = piped("\nname\n   \n");
    EXPECT_EQ(term::ask_text(c.console, "Name"), "name");
    // The blank line is not empty, so it is returned as typed rather than replaced by the default
    // "x".
    EXPECT_EQ(term::ask_text(c.console, "Name", "x"), "   ");  // blanks are an answer: the caller judges them
    EXPECT_EQ(c.text(), "Name: \nName: name\nName [x]:    \n");
}

TEST(AskText, TheDefaultIsShownAsItStands) {
    CapturedTerminal c = piped("\n");
    // The default is printed literally inside the brackets, not read as markup, and Enter returns
    // it unchanged.
    EXPECT_EQ(term::ask_text(c.console, "Name", "[bold]x"), "[bold]x");
    EXPECT_EQ(c.text(), "Name [[bold]x]: \n");
}

TEST(AskText, TheEndOfInputAborts) {
    CapturedTerminal c = piped("");
    // With no input left the prompt is still written, then Abort is thrown even though a default
    // exists.
    EXPECT_THROW(term::ask_text(c.console, "Name", "x"), exits::Abort);
    EXPECT_EQ(c.text(), "Name [x]: \n");
}

TEST(AskInt, RefusesWhatIsNotAWholeNumberOrOutOfBounds) {
    // "2.5" fails to parse, "1" parses but is below the minimum of 2, and "abc" fails again; each
    // refusal prints its own message before the prompt repeats, and "2" is accepted.
    CapturedTerminal c = piped("2.5\n1\nabc\n2\n");
    EXPECT_EQ(term::ask_int(c.console, "window", 5, {.minimum = 2}), 2);
    EXPECT_EQ(c.text(),
              "window [5]: 2.5\nEnter a whole number.\n"
              "window [5]: 1\nwindow must be at least 2.\n"
              "window [5]: abc\nEnter a whole number.\n"
              "window [5]: 2\n");
}

TEST(AskInt, AcceptsSignsAndTakesTheDefault) {
    struct Case {
        const char* input;
        long long expected;
    };
    // A single leading sign is accepted and surrounding blanks are ignored. "+-3" is refused and
    // 20 exceeds the maximum of 10, so the next line answers. A line of blanks is refused rather
    // than taken as Enter, unlike ask_text, where blanks are an answer.
    const Case cases[] = {
        {"\n", 5},       {"+7\n", 7},      {"-3\n", -3},   {" 9 \n", 9},
        {"+-3\n9\n", 9}, {"20\n10\n", 10}, {"   \n8\n", 8}};  // blanks are not Enter: they are refused
    for (const Case& k : cases) {
        CapturedTerminal c = piped(k.input);
        EXPECT_EQ(term::ask_int(c.console, "n", 5, {.maximum = 10}), k.expected) << k.input;
    }
}

TEST(AskFloat, BoundsAndNonFiniteNumbersAreRefused) {
    // above is a strict lower bound and maximum an inclusive one: 0 is refused, and so is nan,
    // with the same greater-than message. 100.5 and inf both exceed 100 and 100 itself passes. The
    // default 75.0 is shown as "75".
    CapturedTerminal c = piped("abc\n0\nnan\n100.5\ninf\n100\n");
    EXPECT_EQ(term::ask_float(c.console, "keep %", 75.0, {.above = 0.0, .maximum = 100.0}), 100.0);
    EXPECT_EQ(c.text(),
              "keep % [75]: abc\nEnter a number.\n"
              "keep % [75]: 0\nkeep % must be greater than 0.\n"
              "keep % [75]: nan\nkeep % must be greater than 0.\n"
              "keep % [75]: 100.5\nkeep % must be at most 100.\n"
              "keep % [75]: inf\nkeep % must be at most 100.\n"
              "keep % [75]: 100\n");
}

TEST(AskFloat, InfinityIsRefusedWithoutAMaximumToo) {
    // With no maximum, positive infinity gets its own message, while -infinity already fails the
    // lower bound. 1e300 is finite, so it is returned.
    CapturedTerminal c = piped("inf\n-infinity\n1e300\n");
    EXPECT_EQ(term::ask_float(c.console, "threshold", 3.5, {.above = 0.0}), 1e300);
    EXPECT_EQ(c.text(),
              "threshold [3.5]: inf\nEnter a finite number.\n"
              "threshold [3.5]: -infinity\nthreshold must be greater than 0.\n"
              "threshold [3.5]: 1e300\n");
}

TEST(AskFloat, AcceptsDecimalAndExponentNotation) {
    struct Case {
        const char* input;
        double expected;
    };
    // An exponent in either case, a leading sign and a number starting at the point all parse.
    // Hexadecimal "0x10" is refused, so the following 7 is the answer.
    const Case cases[] = {{"1e1\n", 10.0}, {"+.5\n", 0.5}, {"-2.25\n", -2.25}, {"1E-3\n", 0.001}, {"0x10\n7\n", 7.0}};
    for (const Case& k : cases) {
        CapturedTerminal c = piped(k.input);
        EXPECT_EQ(term::ask_float(c.console, "x", 1.0), k.expected) << k.input;
    }
}

TEST(AskFloat, TheDefaultIsOfferedWithSixSignificantDigits) {
    CapturedTerminal c = piped("\n");
    // The default is shown with six significant digits, and Enter returns the value as shown:
    // 3.14159265 comes back as 3.14159.
    EXPECT_DOUBLE_EQ(term::ask_float(c.console, "threshold", 3.14159265), 3.14159);
    EXPECT_EQ(c.text(), "threshold [3.14159]: \n");
}

TEST(Confirm, DefaultsToNoAndReadsYesOrNo) {
    struct Case {
        const char* input;
        bool expected;
    };
    // Answers are trimmed and read without regard to case, so "YES" and " n " count. "maybe" is
    // refused and the next line decides. Enter gives the default no.
    const Case cases[] = {{"\n", false}, {"y\n", true}, {"YES\n", true}, {" n \n", false}, {"maybe\ny\n", true}};
    for (const Case& k : cases) {
        CapturedTerminal c = piped(k.input);
        EXPECT_EQ(term::confirm(c.console, "Remove staged dataset 'a'?"), k.expected) << k.input;
    }
    CapturedTerminal c = piped("maybe\n\n");
    // With a default of yes the hint reads [Y/n] and Enter returns true after the "maybe" is
    // refused with "Answer y or n.".
    EXPECT_TRUE(term::confirm(c.console, "Go on?", true));
    EXPECT_EQ(c.text(), "Go on? [Y/n]: maybe\nAnswer y or n.\nGo on? [Y/n]: \n");
}

TEST(Confirm, OrAbortRaisesAbortOnNoAndAtTheEndOfInput) {
    CapturedTerminal yes = piped("y\n");
    // confirm_or_abort returns quietly on yes and echoes the answer like confirm.
    EXPECT_NO_THROW(term::confirm_or_abort(yes.console, "Remove?"));
    EXPECT_EQ(yes.text(), "Remove? [y/N]: y\n");
    CapturedTerminal no = piped("\n");
    // A no, here the default taken by Enter, makes confirm_or_abort throw Abort.
    EXPECT_THROW(term::confirm_or_abort(no.console, "Remove?"), exits::Abort);
    CapturedTerminal none = piped("");
    // Plain confirm also throws Abort when the input ends, rather than returning its default.
    EXPECT_THROW(term::confirm(none.console, "Remove?"), exits::Abort);
}

}  // namespace
