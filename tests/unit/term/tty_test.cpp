// The toolkit on a real terminal: a driver program runs one question on a
// pseudo-terminal and the test types keys into it, as a user would.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "support/pty.hpp"
#include "support/screen.hpp"

namespace {

using tarvo_test::PtySession;

constexpr std::string_view k_down = "\x1b[B", k_up = "\x1b[A", k_right = "\x1b[C", k_left = "\x1b[D";

std::string screen_of(const PtySession& session) {
    tarvo_test::Screen screen(80, 24);
    screen.feed(session.output());
    return screen.text();
}

struct Driven {
    PtySession session;
    explicit Driven(const char* scenario) : session({TARVO_TERM_DRIVER, scenario}) {}

    // Types `keys` once the driver shows `ready`.
    void answer(std::string_view ready, std::string_view keys) {
        ASSERT_TRUE(session.wait_for(ready)) << "never saw '" << ready << "' in:\n" << session.output();
        session.type(keys);
    }
};

TEST(OnATerminal, AMenuIsAnsweredWithArrowKeys) {
    Driven d("menu");
    d.answer("Enter choose", std::string(k_down) + std::string(k_down) + std::string(k_up) + "\r");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Select a Agent Type: [t] teacher\nRESULT 1 MODES restored\n");
}

TEST(OnATerminal, AMenuIsAnsweredWithAShortcut) {
    Driven d("menu");
    d.answer("Enter choose", "t");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Select a Agent Type: [t] teacher\nRESULT 1 MODES restored\n");
}

TEST(OnATerminal, EscapeAndCtrlCLeaveAMenuWithoutAChoice) {
    for (const std::string_view key : {std::string_view("\x1b"), std::string_view("\x03")}) {
        Driven d("menu");
        d.answer("Enter choose", key);
        EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
        EXPECT_EQ(screen_of(d.session), "Select a Agent Type: (no choice)\nRESULT none MODES restored\n");
    }
}

TEST(OnATerminal, TheRolesGridTakesAllRowsAtOnce) {
    Driven d("roles");
    // speed: None -> Sensor; time: None -> Datetime (left from the first wraps to the last).
    d.answer("Enter confirm all",
             std::string(k_right) + std::string(k_down) + std::string(k_down) + std::string(k_left) + "\r");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session),
              "Choose a role for each column:\n"
              "  speed  Sensor\n"
              "  mode   Replica\n"
              "  time   Datetime\n"
              "RESULT mode=Replica;speed=Sensor;time=Datetime; MODES restored\n");
}

TEST(OnATerminal, LeavingAPickerAborts) {
    Driven d("roles");
    d.answer("Enter confirm all", "\x1b");
    EXPECT_EQ(d.session.wait_exit(), 1) << d.session.output();
    EXPECT_NE(screen_of(d.session).find("ABORTED MODES restored"), std::string::npos) << screen_of(d.session);
}

TEST(OnATerminal, SeveralChoicesAreTickedWithSpace) {
    Driven d("many");
    d.answer("Space tick", std::string(" ") + std::string(k_down) + std::string(k_down) + " \r");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Select the sims to assign: a, c\nRESULT a;c; MODES restored\n");
}

TEST(OnATerminal, AConfirmationReadsATypedLine) {
    for (const auto& [typed, result] : {std::pair{"y\r", "RESULT yes"}, std::pair{"\r", "RESULT no"}}) {
        Driven d("confirm");
        d.answer("[y/N]: ", typed);
        EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
        EXPECT_EQ(screen_of(d.session), std::string("Remove staged dataset 'x'? [y/N]:") +
                                            (typed[0] == 'y' ? " y" : "") + "\n" + result + "\n");
    }
}

TEST(OnATerminal, CtrlCAtAPromptInterrupts) {
    Driven d("ask");
    d.answer("[sensors]: ", "\x03");
    EXPECT_EQ(d.session.wait_exit(), 130) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Dataset name [sensors]: ^C\nINTERRUPTED MODES restored\n");
}

TEST(OnATerminal, AStopSignalAtAMenuRestoresTheTerminalLikeCtrlC) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        Driven d("menu");
        ASSERT_TRUE(d.session.wait_for("Enter choose")) << d.session.output();
        d.session.signal(signal);
        EXPECT_EQ(d.session.wait_exit(), 128 + signal) << strsignal(signal) << "\n" << d.session.output();
        tarvo_test::Screen screen(80, 24);
        screen.feed(d.session.output());
        EXPECT_NE(screen.text().find("INTERRUPTED MODES restored"), std::string::npos) << strsignal(signal) << "\n"
                                                                                       << screen.text();
        EXPECT_TRUE(screen.cursor_visible()) << strsignal(signal);
    }
}

TEST(OnATerminal, ASpinnerLeavesNothingOnTheScreen) {
    PtySession session({TARVO_TERM_DRIVER, "spinner"});
    EXPECT_EQ(session.wait_exit(), 0) << session.output();
    EXPECT_NE(session.output().find("working on it"), std::string::npos);  // it was shown
    EXPECT_NE(session.output().find("still working"), std::string::npos);
    tarvo_test::Screen screen(80, 24);
    screen.feed(session.output());
    EXPECT_EQ(screen.text(), "a warning\nthe supplier's own line\ndone\n");
    EXPECT_TRUE(screen.cursor_visible());
}

}  // namespace
