/*
 * Checks the guards for retired or renamed command words. Each guard ends the run through an
 * exits::Failure, which the root application draws as a red "Error" panel on stderr. The status is
 * 1 for a rename or a moved agent subcommand and 2 for an unknown command. shown captures the
 * streams at 80 columns, with or without colour, and returns the guard's status, or nullopt when
 * the guard returned normally.
 */
#include "tarvo_cli/cli/root/shims.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "exits/exits.hpp"
#include "support/exit_status.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/app/app.hpp"
#include "term/style.hpp"

namespace {

namespace shims = tarvo_cli::cli::shims;
using testing::HasSubstr;

struct Shown {
    std::optional<int> status;
    std::string out, err;
};

// With color on, the capture also reports a terminal, so styles come out as SGR codes; with it
// off, output is plain.
Shown shown(const std::function<void()>& guard, bool color = false) {
    const tarvo_test::CapturedStandardStreams streams({}, {.is_terminal = color, .color = color, .width = 80});
    Shown result;
    result.status = tarvo_test::exit_status(guard);
    result.out = streams.out();
    result.err = streams.err();
    return result;
}

// warn_deprecated names the old and new word and suggests the new command, with the optional
// subcommand appended. check_agent_subcommand sends train and visualize to the orchestration
// group. The typed word is printed as text, so "[bold]x" shows literally.
TEST(Shims, EachGuardPrintsItsPanelAndEndsWithItsStatus) {
    struct Case {
        std::string name;
        std::function<void()> guard;
        std::optional<int> status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"renamed",
         [] { shims::warn_deprecated("skill", "agent", "train"); },
         1,
         {"'skill' has been renamed to 'agent'.", "Try: tarvo agent train"}},
        {"renamed, no word",
         [] { shims::warn_deprecated("selector", "orchestrator"); },
         1,
         {"'selector' has been renamed to 'orchestrator'.", "Try: tarvo orchestrator"}},
        {"no such command", [] { shims::warn_no_such_command("skill"); }, 2, {"No such command 'skill'."}},
        {"agent train",
         [] { shims::check_agent_subcommand("train"); },
         1,
         {"'tarvo agent train' is no longer valid.", "Did you mean: tarvo orchestration train"}},
        {"agent visualize",
         [] { shims::check_agent_subcommand("visualize"); },
         1,
         {"'tarvo agent visualize' is no longer valid.", "Did you mean: tarvo orchestration visualize"}},
        {"typed markup stays text",
         [] { shims::warn_deprecated("skill", "agent", "[bold]x"); },
         1,
         {"Try: tarvo agent [bold]x"}},
    };
    for (const Case& c : cases) {
        const Shown s = shown(c.guard);
        EXPECT_EQ(s.status, c.status) << c.name;
        EXPECT_EQ(s.out, "") << c.name;
        EXPECT_THAT(s.err, testing::StartsWith("╭─ Error ─")) << c.name;
        // Each expected line must sit inside the panel, right after its left border and followed
        // by a space of padding.
        for (const std::string& line : c.lines) EXPECT_THAT(s.err, HasSubstr("│ " + line + " ")) << c.name;
    }
}

// Bold starts right before the suggested command and the quoted old command, and red starts right
// before the panel's top-left corner.
TEST(Shims, TheNewWordsAreBoldAndTheBorderRed) {
    const std::string bold = term::sgr(term::Style{.bold = true}, true);
    const std::string red = term::sgr(term::Style{.foreground = term::Colour::red}, true);
    const Shown renamed = shown([] { shims::warn_deprecated("skill", "agent", "train"); }, true);
    EXPECT_THAT(renamed.err, HasSubstr("Try: " + bold + "tarvo agent train"));
    EXPECT_THAT(renamed.err, HasSubstr(red + "╭"));
    const Shown moved = shown([] { shims::check_agent_subcommand("train"); }, true);
    EXPECT_THAT(moved.err, HasSubstr(bold + "'tarvo agent train'"));
    EXPECT_THAT(moved.err, HasSubstr("Did you mean: " + bold + "tarvo orchestration train"));
}

// The guard prints nothing itself; print_failure draws the panel from the Failure, so any clean-up
// between the throw and the root runs before any output.
TEST(Shims, TheRetiredWordsEndThroughTheOneFailurePathAndTheRootDrawsThePanel) {
    const std::function<void()> guards[] = {[] { shims::warn_deprecated("skill", "agent", "train"); },
                                            [] { shims::check_agent_subcommand("visualize"); }};
    for (const auto& guard : guards) {
        const tarvo_test::CapturedStandardStreams streams({}, {.width = 80});
        const std::optional<exits::Failure> failure = tarvo_test::failure_of(guard);
        ASSERT_TRUE(failure.has_value()) << "ended other than by an exits::Failure";
        EXPECT_EQ(streams.err(), "") << "printed before the command's clean-up could run";
        tarvo_cli::app::print_failure(*failure);
        EXPECT_THAT(streams.err(), testing::StartsWith("╭─ Error ─"));
        EXPECT_EQ(streams.out(), "");
    }
}

// An absent word, an empty one, any other word, and "Train" in a different case all return
// normally with nothing printed: the match is exact.
TEST(Shims, OtherAgentWordsPassQuietly) {
    for (const std::optional<std::string>& word :
         {std::optional<std::string>(), std::optional<std::string>("list"), std::optional<std::string>("Train"),
          std::optional<std::string>("")}) {
        const Shown s = shown([&] { shims::check_agent_subcommand(word); });
        EXPECT_EQ(s.status, std::nullopt);
        EXPECT_EQ(s.err, "");
    }
}

}  // namespace
