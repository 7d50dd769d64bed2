/*
 * Checks how term::Console renders text through a term::Terminal that writes to string streams
 * under chosen capabilities. Whether output is a terminal and has colour decides if markup becomes
 * escape sequences or is removed, and the width decides where lines wrap. The print options change
 * wrapping, line ends, markup and base style. The Terminal also records write failures, can be
 * redirected, and keeps a live display that each print erases before writing and redraws after.
 * Two terminals can share one screen so prints on either step around that display.
 */
#include "term/console.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <sstream>

namespace {

// Members are built in declaration order, so out and in exist before terminal is built over them.
struct Captured {
    std::ostringstream out;
    std::istringstream in;
    term::Terminal terminal;
    explicit Captured(term::Capabilities caps) : terminal(out, in, caps) {}
};

TEST(Console, PlainOutputHasNoEscapeSequences) {
    Captured c({.is_terminal = false, .color = false, .width = 80});
    // Without a terminal, tags are removed and no styling is written, including the short '[/]'
    // closer.
    term::Console(c.terminal).print("[bold red]fail[/] and [dim]hint[/dim]");
    EXPECT_EQ(c.out.str(), "fail and hint\n");
}

TEST(Console, TerminalOutputIsStyled) {
    Captured c({.is_terminal = true, .color = true, .width = 80});
    term::Console(c.terminal).print("[green]✓[/green] ok");
    // The green tag becomes its colour code, and the styled run ends with a reset before the plain
    // text.
    EXPECT_EQ(c.out.str(), "\x1b[32m✓\x1b[0m ok\n");
}

TEST(Console, LinesKeptWholeWhenPipedWrapAtWordsOnATerminal) {
    const std::string line =
        "Staged 'sensors' — 3 sensor(s). Use it with `tarvo data stats sensors`, `tarvo sim train sensors`.";
    Captured piped({.is_terminal = false, .color = false, .width = 40});
    // Piped output keeps the line whole when asked, so programs reading it get one line. On a
    // terminal the same text wraps between words within 40 columns.
    term::Console(piped.terminal).print(line, {.whole_when_piped = true});
    EXPECT_EQ(piped.out.str(), line + "\n");
    Captured tty({.is_terminal = true, .color = false, .width = 40});
    term::Console(tty.terminal).print(line, {.whole_when_piped = true});
    EXPECT_EQ(tty.out.str(),
              "Staged 'sensors' — 3 sensor(s). Use it\n"
              "with `tarvo data stats sensors`, `tarvo\n"
              "sim train sensors`.\n");
}

TEST(Console, MarkupOffPrintsBracketsAsGiven) {
    Captured c({.is_terminal = true, .color = true, .width = 80});
    term::Console(c.terminal).print("[red]x[/red]", {.markup = false});
    EXPECT_EQ(c.out.str(), "[red]x[/red]\n");
}

TEST(Console, TextIsShownWithItsControlsVisibleButPlainTextPassesThrough) {
    Captured c({.is_terminal = true, .color = false, .width = 80});
    const term::Console console(c.terminal);
    // Text given as a string shows escape and carriage-return bytes as visible escapes whether or
    // not markup is parsed. A Text made with Text::plain is written raw.
    console.print("a\x1b[2Jb\rc");
    console.print("a\x1b[2Jb\rc", {.markup = false});
    // A process's own output: its progress lines and colours reach the terminal.
    console.print(term::Text::plain("a\x1b[2Jb\rc"));
    EXPECT_EQ(c.out.str(), "a\\x1b[2Jb\\rc\na\\x1b[2Jb\\rc\na\x1b[2Jb\rc\n");
}

TEST(Console, AFailedWriteIsKeptWithItsCause) {
    struct Full : std::streambuf {
        // This buffer has no storage, so every write reaches overflow. Setting errno before
        // reporting failure is what gives the terminal a cause to keep.
        int overflow(int) override {
            errno = ENOSPC;
            return traits_type::eof();
        }
    } full;
    std::ostream out(&full);
    std::istringstream in;
    term::Terminal terminal(out, in, {});
    // Nothing is recorded before the first write.
    EXPECT_EQ(terminal.write_failure(), std::nullopt);
    term::Console(terminal).print("lost");
    term::Console(terminal).print("lost too");
    // After two failed prints the recorded cause is still ENOSPC.
    EXPECT_EQ(terminal.write_failure(), ENOSPC);
}

TEST(Console, WrapsAtTheWidthUnlessSoftWrapped) {
    Captured c({.is_terminal = false, .color = false, .width = 10});
    const term::Console console(c.terminal);
    // At width 10 the text breaks between words. soft_wrap leaves wrapping to the screen, and an
    // empty end leaves out the newline.
    console.print("one two three four");
    console.print("one two three four", {.soft_wrap = true});
    console.print("tail", {.end = ""});
    EXPECT_EQ(c.out.str(), "one two\nthree four\none two three four\ntail");
}

TEST(Console, StyleOptionLiesUnderTheMarkup) {
    Captured c({.is_terminal = true, .color = true, .width = 80});
    term::Console(c.terminal).print("a[bold]b[/bold]", {.style = "red"});
    // The style is applied beneath the markup: the plain run is red, and the tagged run combines
    // bold with red. Each run is closed with a reset.
    EXPECT_EQ(c.out.str(), "\x1b[31ma\x1b[0m\x1b[1;31mb\x1b[0m\n");
}

TEST(Console, RedirectCapturesTheSharedStandardOutput) {
    std::ostringstream out;
    std::istringstream in;
    {
        // While redirect lives, the shared standard output writes into out, so a default Console
        // prints there. The capabilities given have no colour, so markup is dropped.
        term::Terminal::Redirect redirect(term::Terminal::standard_output(), out, in, {.width = 40});
        term::Console().print("[yellow]captured[/yellow]");
    }
    EXPECT_EQ(out.str(), "captured\n");
}

// Marks where it is erased and drawn, so tests can see the live display step aside.
class FakeLive : public term::LiveDisplay {
public:
    std::string erase() override { return "<erase>"; }
    std::string draw() override { return "<draw>"; }
};

TEST(Console, LiveDisplayStepsAsideForPrints) {
    Captured c({.is_terminal = true, .color = false, .width = 80});
    FakeLive live;
    {
        // The lock is held for the call so set_live_locked runs with the terminal locked.
        auto lock = c.terminal.lock();
        c.terminal.set_live_locked(&live);
    }
    term::Console(c.terminal).print("line");
    // A print erases the live display, writes its line, then draws the display again.
    EXPECT_EQ(c.out.str(), "<erase>line\n<draw>");
}

TEST(Console, PrintedLinesLoseTheBlanksThatShowNothing) {
    Captured c({.is_terminal = true, .color = true, .width = 80});
    term::Text line = term::Text::plain("x  ");
    // Plain trailing blanks show nothing and are dropped. Blanks with a background colour do show,
    // so they are kept along with the plain blanks before them.
    line.append("  ", {.background = term::Colour::blue});
    line.append("   ");
    term::Console(c.terminal).print_lines({term::Text::plain("a   "), line});
    EXPECT_EQ(c.out.str(), "a\nx  \x1b[44m  \x1b[0m\n");
}

TEST(Console, LogLinesAreStampedWithTheTime) {
    Captured c({.is_terminal = false, .color = false, .width = 40});
    const term::Console console(c.terminal);
    console.log("[2/3] stopping sim-a");
    console.log("a message long enough to wrap onto a second line");
    // Each log line starts with an hh:mm:ss stamp in brackets. A wrapped message goes on under
    // itself, indented 11 columns to match the stamp and its space, and stays within the 40-column
    // width.
    const std::regex stamped(
        "\\[\\d\\d:\\d\\d:\\d\\d\\] \\[2/3\\] stopping sim-a\n"
        "\\[\\d\\d:\\d\\d:\\d\\d\\] a message long enough to wrap\n"
        "           onto a second line\n");
    EXPECT_TRUE(std::regex_match(c.out.str(), stamped)) << c.out.str();
}

TEST(Console, ErrorsStepAroundTheLiveDisplayOfTheOutputTheyShareTheScreenWith) {
    std::ostringstream screen;
    std::istringstream in;
    term::Terminal out(screen, in, {.is_terminal = true, .color = false, .width = 80});
    term::Terminal err(screen, in, {.is_terminal = true, .color = false, .width = 80});
    // err now uses out's screen, so err's prints erase and redraw the live display set on out.
    err.share_screen_with(out);
    FakeLive live;
    {
        auto lock = out.lock();
        out.set_live_locked(&live);
    }
    term::Console(err).print("warning");
    EXPECT_EQ(screen.str(), "<erase>warning\n<draw>");
}

}  // namespace
