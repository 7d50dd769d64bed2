/*
 * Checks how terminal capabilities are detected and how a Console built on them measures width.
 * Output into a pipe is never a terminal: it gets a natural width of 80 unless COLUMNS holds a
 * number. Output into a pseudo-terminal is a terminal whose width is read from the window size
 * each time the Console asks, and this overrides COLUMNS. A SIGWINCH raised in the process adds
 * one to a resize counter.
 */
#include "term/terminal.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>

#include "support/scoped_env.hpp"
#include "term/console.hpp"

namespace {

// Both ends of a pseudo-terminal, closed at the end.
struct PseudoTerminal {
    int master = -1;
    int slave = -1;
    // If openpty fails, both descriptors stay -1, and the destructor's close calls just return an
    // error.
    PseudoTerminal() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~PseudoTerminal() {
        close(master);
        close(slave);
    }
    // Setting the size on the master end changes what the slave end reports. The row count is
    // fixed because only the width is checked.
    void resize(int columns) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        ioctl(master, TIOCSWINSZ, &size);
    }
};

TEST(Capabilities, PipedOutputHasANaturalWidthUnlessColumnsGivesOne) {
    struct Case {
        std::optional<std::string> columns;
        bool natural;
        int width;
    };
    // An unset COLUMNS and a non-numeric one both fall back to a natural width of 80, while "120"
    // is used as a fixed width.
    const Case cases[] = {{std::nullopt, true, 80}, {"120", false, 120}, {"not a number", true, 80}};
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    for (const Case& c : cases) {
        // TERM is set so that only the pipe itself makes the output count as a non-terminal.
        const tarvo_test::ScopedEnv env{{"COLUMNS", c.columns}, {"TERM", "xterm"}};
        const term::Capabilities caps = term::detect_capabilities(ends[1]);
        EXPECT_FALSE(caps.is_terminal);
        EXPECT_EQ(caps.natural_width, c.natural) << c.columns.value_or("unset");
        EXPECT_EQ(caps.width, c.width) << c.columns.value_or("unset");
    }
    close(ends[0]);
    close(ends[1]);
}

TEST(Capabilities, ATerminalIsMeasuredEachTimeItDraws) {
    PseudoTerminal pty;
    pty.resize(100);
    // COLUMNS is set to 60 so the test shows that the measured 100 columns win over it.
    const tarvo_test::ScopedEnv env{{"COLUMNS", "60"}, {"TERM", "xterm"}};
    const term::Capabilities caps = term::detect_capabilities(pty.slave);
    ASSERT_TRUE(caps.is_terminal);
    EXPECT_FALSE(caps.natural_width);
    std::ostringstream out;
    std::istringstream in;
    term::Terminal terminal(out, in, caps);
    const term::Console console(terminal);
    EXPECT_EQ(console.width(), 100);
    pty.resize(40);
    EXPECT_EQ(console.width(), 40);
    EXPECT_EQ(console.layout_width(), 40);
    // At 40 columns, "one … eight" takes 39 columns and adding " nine" would make 44, so the line
    // breaks before "nine".
    console.print("one two three four five six seven eight nine ten eleven");
    EXPECT_EQ(out.str(), "one two three four five six seven eight\nnine ten eleven\n");
}

TEST(Capabilities, AResizeSignalIsCounted) {
    // The count is cumulative across the process, so it is compared with its value just before the
    // signal is raised.
    term::install_resize_handler();
    const unsigned before = term::resize_count();
    ASSERT_EQ(raise(SIGWINCH), 0);
    EXPECT_EQ(term::resize_count(), before + 1);
}

}  // namespace
