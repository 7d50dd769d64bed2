/*
 * Checks the menus select, select_multiple and select_grid in their two modes. Line mode is used
 * when output is piped: it prints numbered options, reads typed answers and asks again on bad
 * input. Key mode runs on a terminal and is driven here by ScriptedKeys. It draws a live menu,
 * moves a cursor with the keys, then erases the menu and leaves only the title and answer. Screen
 * replays the captured output so tests compare what stays visible. Input ending throws
 * exits::Abort, Ctrl-C throws exits::Interrupted, and empty option or choice lists are errors.
 */
#include "term/menu.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "support/screen.hpp"
#include "support/scripted_keys.hpp"
#include "support/term_capture.hpp"
#include "term/live.hpp"

namespace {

using tarvo_test::CapturedTerminal;
using tarvo_test::ScriptedKeys;
using namespace tarvo_test;  // the scripted key names
using Positions = std::vector<std::size_t>;

const std::vector<std::string> k_types{"[c] controller", "[t] teacher"};
const std::vector<std::string> k_roles{"None (ignore)", "Sensor", "Replica", "Action", "Datetime"};

// A piped terminal reads its answers from the given input text.
CapturedTerminal piped(std::string input) { return CapturedTerminal({.width = 80}, std::move(input)); }
// A colour terminal with no input of its own; key tests pass ScriptedKeys through the options.
CapturedTerminal tty() { return CapturedTerminal({.is_terminal = true, .color = true, .width = 80}); }

// Replays the output on an 80 by 24 screen so cursor moves and erases take effect, leaving only
// what a user would see.
std::string screen_of(const CapturedTerminal& c) {
    tarvo_test::Screen screen(80, 24);
    screen.feed(c.text());
    return screen.text();
}

TEST(SelectLine, PrintsTheOptionsAndTakesANumberTextOrShortcut) {
    struct Case {
        const char* answer;
        std::size_t expected;
    };
    // An answer may be a 1-based number, an option's full text, or its bracketed shortcut in
    // either case. An empty answer takes the default first option, and blanks around a number are
    // ignored.
    const Case cases[] = {{"2", 1}, {"[t] teacher", 1}, {"t", 1}, {"C", 0}, {"", 0}, {"  1  ", 0}};
    for (const Case& k : cases) {
        CapturedTerminal c = piped(std::string(k.answer) + "\n");
        EXPECT_EQ(term::select(c.console, k_types, {.title = "Select a Agent Type:"}), k.expected) << k.answer;
        EXPECT_EQ(c.text(), "Select a Agent Type:\n  1) [c] controller\n  2) [t] teacher\nChoose 1-2 [1]: " +
                                std::string(k.answer) + "\n");
    }
}

TEST(SelectLine, AskAgainUntilTheAnswerIsAnOption) {
    // 3 is out of range, 'teacher' is neither a full text nor a shortcut, and x matches nothing,
    // so each brings back the hint and the prompt.
    CapturedTerminal c = piped("3\nteacher\nx\n2\n");
    EXPECT_EQ(term::select(c.console, k_types), 1u);
    EXPECT_EQ(c.text(),
              "  1) [c] controller\n  2) [t] teacher\n"
              "Choose 1-2 [1]: 3\nChoose a number from 1 to 2, or an option's text.\n"
              "Choose 1-2 [1]: teacher\nChoose a number from 1 to 2, or an option's text.\n"
              "Choose 1-2 [1]: x\nChoose a number from 1 to 2, or an option's text.\n"
              "Choose 1-2 [1]: 2\n");
}

TEST(SelectLine, AnOptionsTextWinsOverANumber) {
    CapturedTerminal c = piped("2\n");
    // '2' is the third option's text, so the result is index 2 rather than the second option,
    // index 1.
    EXPECT_EQ(term::select(c.console, {"10", "9", "2"}), 2u);
}

TEST(SelectLine, StartsWhereAsked) {
    CapturedTerminal c = piped("\n");
    // cursor sets the default answer, shown in the prompt as [3].
    EXPECT_EQ(term::select(c.console, {"a", "b", "c"}, {.cursor = 2}), 2u);
    EXPECT_NE(c.text().find("Choose 1-3 [3]: "), std::string::npos);
}

TEST(SelectLine, TheEndOfInputAbortsAndNoOptionsIsAnError) {
    CapturedTerminal c = piped("");
    // Input that ends before any answer throws Abort, while an empty option list is refused with
    // invalid_argument.
    EXPECT_THROW(term::select(c.console, k_types), exits::Abort);
    EXPECT_THROW(term::select(c.console, {}), std::invalid_argument);
}

TEST(SelectLine, OptionTextIsNeverMarkup) {
    CapturedTerminal c = piped("1\n");
    // The title's markup is applied and removed, but option text is printed with its brackets as
    // given.
    EXPECT_EQ(term::select(c.console, {"[bold]sim[/bold] [x"}, {.title = "[bold]Pick:[/bold]"}), 0u);
    EXPECT_EQ(c.text(), "Pick:\n  1) [bold]sim[/bold] [x\nChoose 1-1 [1]: 1\n");
}

TEST(SelectKeys, ArrowsMoveAroundAndEnterChooses) {
    struct Case {
        std::vector<term::Key> keys;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {{k_enter}, 0},
        {{k_down, k_enter}, 1},
        {{k_up, k_enter}, 2},  // up from the first wraps to the last
        {{k_down, k_down, k_down, k_enter}, 0},
        {{key('x'), k_left, k_down, k_enter}, 1},  // keys that mean nothing here are ignored
        {{k_escape}, std::nullopt},
    };
    // Each case starts from the first option; Escape gives nullopt instead of a position.
    for (const Case& k : cases) {
        CapturedTerminal c = tty();
        ScriptedKeys keys(k.keys);
        EXPECT_EQ(term::select(c.console, {"a", "b", "c"}, {.keys = &keys}), k.expected);
        // Every scripted key must be consumed, so a menu that stops early or reads ahead fails.
        EXPECT_TRUE(keys.used_up());
    }
}

// Ctrl-C is the interrupt in every kind of menu, not a way of leaving it: the run ends as after
// Ctrl-C anywhere else, with the question left as "^C" under its title.
TEST(MenuKeys, CtrlCInterrupts) {
    using Ask = std::function<void(const term::Console&, term::KeyReader&)>;
    // Each menu is paired with the screen it must leave: its title followed by ^C.
    const std::pair<std::string, Ask> menus[] = {
        {"Pick: ^C\n",
         [](const term::Console& console, term::KeyReader& keys) {
             term::select(console, k_types, {.title = "Pick:", .keys = &keys});
         }},
        {"Pick: ^C\n",
         [](const term::Console& console, term::KeyReader& keys) {
             term::select_multiple(console, k_types, {.title = "Pick:", .keys = &keys});
         }},
        {"Roles: ^C\n",
         [](const term::Console& console, term::KeyReader& keys) {
             term::select_grid(console, {"speed"}, k_roles, {.title = "Roles:", .keys = &keys});
         }},
    };
    for (const auto& [screen, ask] : menus) {
        CapturedTerminal c = tty();
        ScriptedKeys keys{k_down, k_ctrl_c};
        EXPECT_THROW(ask(c.console, keys), exits::Interrupted);
        // After the throw, the interrupt stays requested with status 130 until it is cleared.
        // Clearing it keeps the next case independent.
        EXPECT_EQ(exits::interrupt_status(), 130);
        EXPECT_TRUE(exits::interrupt_requested());
        exits::clear_interrupt();
        EXPECT_EQ(screen_of(c), screen);
    }
}

TEST(SelectKeys, AShortcutChoosesAtOnce) {
    CapturedTerminal c = tty();
    ScriptedKeys keys{key('T')};
    // Typing a shortcut letter chooses at once, in either case, without Enter.
    EXPECT_EQ(term::select(c.console, k_types, {.title = "Select a Agent Type:", .keys = &keys}), 1u);
    EXPECT_EQ(screen_of(c), "Select a Agent Type: [t] teacher\n");
}

TEST(SelectKeys, TheMenuIsReplacedByTheAnswer) {
    CapturedTerminal c = tty();
    ScriptedKeys keys{k_down, k_enter};
    term::select(c.console, k_types, {.title = "Select a Agent Type:", .keys = &keys});
    // The open menu is erased, and only the title with the chosen text remains.
    EXPECT_EQ(screen_of(c), "Select a Agent Type: [t] teacher\n");
    CapturedTerminal left = tty();
    ScriptedKeys escape{k_escape};
    term::select(left.console, k_types, {.title = "Pick:", .keys = &escape});
    // Leaving with Escape leaves the title followed by "(no choice)".
    EXPECT_EQ(screen_of(left), "Pick: (no choice)\n");
}

TEST(SelectKeys, ControlCharactersInOptionsAreShownNotObeyed) {
    const std::vector<std::string> options{"pump\x1b[2J", "line\rover"};
    // All three menus must escape control bytes in the option text they draw.
    const std::function<void(const term::Console&, ScriptedKeys&)> menus[] = {
        [&](const term::Console& console, ScriptedKeys& keys) { term::select(console, options, {.keys = &keys}); },
        [&](const term::Console& console, ScriptedKeys& keys) {
            term::select_multiple(console, options, {.keys = &keys});
        },
        [&](const term::Console& console, ScriptedKeys& keys) {
            term::select_grid(console, options, {"x", "y"}, {.keys = &keys});
        },
    };
    for (const auto& menu : menus) {
        CapturedTerminal c = tty();
        ScriptedKeys keys{k_down};  // then the input ends
        EXPECT_THROW(menu(c.console, keys), exits::Abort);
        tarvo_test::Screen before(80, 24);
        const std::string text = c.text();
        before.feed(text.substr(0, text.rfind(term::k_erase_live)));  // the last draw, before the menu was cleared
        // The escape and carriage-return bytes appear as visible escapes, so drawing the option
        // neither clears the screen nor returns to the line's start.
        EXPECT_NE(before.text().find("pump\\x1b[2J"), std::string::npos) << before.text();
        EXPECT_NE(before.text().find("line\\rover"), std::string::npos) << before.text();
    }
}

TEST(SelectKeys, WhileOpenItShowsThePointerAndHints) {
    CapturedTerminal c = tty();
    ScriptedKeys keys{k_down};  // then the input ends
    EXPECT_THROW(term::select(c.console, k_types, {.title = "Pick:", .keys = &keys}), exits::Abort);
    tarvo_test::Screen before(80, 24);
    const std::string text = c.text();
    before.feed(text.substr(0, text.rfind(term::k_erase_live)));  // the last draw, before the menu was cleared
    // One press down puts the pointer on the second option; the hints line follows the options.
    EXPECT_EQ(before.text(), "Pick:\n  [c] controller\n❯ [t] teacher\n↑/↓ move · Enter choose · Esc leave\n");
}

// In a narrow window the hints go on as many lines as they need, broken between keys.
TEST(MenuKeys, ANarrowWindowKeepsEveryKeyHint) {
    struct Case {
        const char* menu;
        std::function<void(const term::Console&, ScriptedKeys&)> open;
        std::string hints;
    };
    // Each menu's hint line is split between key hints, never inside one, when 40 columns are too
    // few.
    const Case cases[] = {
        {"select",
         [](const term::Console& console, ScriptedKeys& keys) { term::select(console, k_types, {.keys = &keys}); },
         "↑/↓ move · Enter choose · Esc leave\n"},
        {"select_multiple",
         [](const term::Console& console, ScriptedKeys& keys) {
             term::select_multiple(console, k_types, {.keys = &keys});
         },
         "↑/↓ move · Space tick · Enter confirm\nEsc leave\n"},
        {"select_grid",
         [](const term::Console& console, ScriptedKeys& keys) {
             term::select_grid(console, {"speed"}, {"Sensor", "Action"}, {.keys = &keys});
         },
         "↑/↓ row · ←/→ choice\nEnter confirm all · Esc leave\n"},
    };
    for (const Case& c : cases) {
        CapturedTerminal captured({.is_terminal = true, .color = true, .width = 40});
        ScriptedKeys keys{k_down};  // then the input ends
        EXPECT_THROW(c.open(captured.console, keys), exits::Abort) << c.menu;
        tarvo_test::Screen before(40, 24);
        const std::string text = captured.text();
        before.feed(text.substr(0, text.rfind(term::k_erase_live)));  // the last draw, before the menu was cleared
        const std::string shown = before.text();
        ASSERT_GE(shown.size(), c.hints.size()) << c.menu << ":\n" << shown;
        // Only the tail of the screen is compared, since the hints are the last thing drawn.
        EXPECT_EQ(shown.substr(shown.size() - c.hints.size()), c.hints) << c.menu << ":\n" << shown;
    }
}

TEST(SelectKeys, AnOptionWithALineBreakStaysOnOneLine) {
    CapturedTerminal c = tty();
    ScriptedKeys keys{k_enter};
    term::select(c.console, {"first\nsecond", "other"}, {.keys = &keys});
    EXPECT_EQ(screen_of(c), "first\nsecond\n");  // only the answer, printed in full, is left
}

TEST(SelectKeys, ALongListScrollsAroundTheCursor) {
    std::vector<std::string> options;
    for (int i = 1; i <= 40; ++i) options.push_back("option " + std::to_string(i));
    CapturedTerminal c = tty();
    // Thirty presses down from the first option land on index 30, "option 31".
    std::vector<term::Key> presses(30, k_down);
    presses.push_back(k_enter);
    ScriptedKeys keys(presses);
    EXPECT_EQ(term::select(c.console, options, {.keys = &keys}), 30u);
    EXPECT_NE(c.text().find("more"), std::string::npos);  // the window said what it left out
    EXPECT_EQ(screen_of(c), "option 31\n");
}

TEST(SelectMultipleLine, TakesNumbersAndTextsSeparatedByCommas) {
    struct Case {
        const char* answer;
        Positions expected;
    };
    const Case cases[] = {
        {"1, 3", {0, 2}}, {"3,1,3", {0, 2}}, {"b", {1}}, {"", {}}, {"a, b", {3}}, {"a,,2", {0, 1}},
    };
    for (const Case& k : cases) {
        CapturedTerminal c = piped(std::string(k.answer) + "\n");
        EXPECT_EQ(term::select_multiple(c.console, {"a", "b", "c", "a, b"}), k.expected) << k.answer;
    }
}

TEST(SelectMultipleLine, RefusesWhatIsNotAnOption) {
    // One unknown item rejects the whole answer and asks again; nothing from the rejected answer
    // is kept.
    CapturedTerminal c = piped("1, z\n2\n");
    EXPECT_EQ(term::select_multiple(c.console, {"a", "b"}, {.title = "Select the sims:"}), Positions{1});
    EXPECT_EQ(c.text(),
              "Select the sims:\n  1) a\n  2) b\n"
              "Choose any of 1-2, separated by commas (Enter for none): 1, z\nNot an option: 'z'.\n"
              "Choose any of 1-2, separated by commas (Enter for none): 2\n");
}

TEST(SelectMultipleKeys, SpaceTicksAndEnterConfirms) {
    struct Case {
        std::vector<term::Key> keys;
        std::optional<Positions> expected;
    };
    const Case cases[] = {
        {{k_space, k_down, k_down, k_space, k_enter}, Positions{0, 2}},
        {{k_space, k_space, k_enter}, Positions{}},
        {{k_enter}, Positions{}},
        {{k_space, k_escape}, std::nullopt},
    };
    for (const Case& k : cases) {
        CapturedTerminal c = tty();
        ScriptedKeys keys(k.keys);
        EXPECT_EQ(term::select_multiple(c.console, {"a", "b", "c"}, {.keys = &keys}), k.expected);
    }
    CapturedTerminal c = tty();
    ScriptedKeys keys{k_space, k_down, k_space, k_enter};
    term::select_multiple(c.console, {"a", "b", "c"}, {.title = "Pick:", .keys = &keys});
    // The ticked options, joined by commas, replace the menu after the title.
    EXPECT_EQ(screen_of(c), "Pick: a, b\n");
}

TEST(GridLine, AsksEachRowAndKeepsUniqueChoicesUnique) {
    // Each row takes a number or a choice's text, and an empty answer keeps its start. Datetime is
    // unique and the row stamp starts on it, so time is refused before stamp is even asked.
    CapturedTerminal c = piped("2\nDatetime\n3\n\n");
    const auto roles =
        term::select_grid(c.console, {"speed", "time", "stamp"}, k_roles,
                          {.title = "Roles:", .start = {0, 0, 4}, .unique = {false, false, false, false, true}});
    EXPECT_EQ(roles, (Positions{1, 2, 4}));
    EXPECT_EQ(c.text(),
              "Roles:\n"
              "  choices: 1) None (ignore)  2) Sensor  3) Replica  4) Action  5) Datetime\n"
              "speed [None (ignore)]: 2\n"
              "time [None (ignore)]: Datetime\n"
              "Datetime is already taken by stamp.\n"
              "time [None (ignore)]: 3\n"
              "stamp [Datetime]: \n");
}

TEST(GridLine, StartingChoicesThatClashAreMadeUnique) {
    CapturedTerminal c = piped("\n\n");
    // Both rows start on the unique Datetime. The first row keeps it and the second falls back to
    // choice 0.
    const auto roles = term::select_grid(c.console, {"a", "b"}, k_roles,
                                         {.start = {4, 4}, .unique = {false, false, false, false, true}});
    EXPECT_EQ(roles, (Positions{4, 0}));
    // A unique first choice stays with the row that starts on it, whatever the rows after it start on.
    const std::vector<std::string> unique_first{"Datetime", "Sensor"};
    CapturedTerminal first = piped("\n\n\n");
    EXPECT_EQ(term::select_grid(first.console, {"time", "a", "b"}, unique_first, {.start = {0, 1}, .unique = {true}}),
              (Positions{0, 1, 1}));
}

TEST(GridKeys, RowsAndChoicesMoveAndUniqueChoicesAreTaken) {
    struct Case {
        std::vector<term::Key> keys;
        std::optional<Positions> expected;
    };
    const std::vector<bool> unique{false, false, false, false, true};
    // Rows start on 0, 0 and 4, with Datetime unique. Left on the first row wraps from the first
    // choice to Datetime, which the last row then gives up, dropping to 0.
    const Case cases[] = {
        {{k_enter}, Positions{0, 0, 4}},
        {{k_right, k_down, k_right, k_right, k_enter}, Positions{1, 2, 4}},
        {{k_left, k_enter}, Positions{4, 0, 0}},         // the first row takes Datetime from the last
        {{k_up, k_right, k_enter}, Positions{0, 0, 0}},  // cycling past the last choice wraps
        {{k_down, k_down, k_down, k_right, k_enter}, Positions{1, 0, 4}},
        {{k_right, k_escape}, std::nullopt},
    };
    for (const Case& k : cases) {
        CapturedTerminal c = tty();
        ScriptedKeys keys(k.keys);
        EXPECT_EQ(term::select_grid(c.console, {"speed", "time", "stamp"}, k_roles,
                                    {.start = {0, 0, 4}, .unique = unique, .keys = &keys}),
                  k.expected);
    }
}

TEST(GridKeys, TheGridIsReplacedByTheChoices) {
    CapturedTerminal c = tty();
    ScriptedKeys keys{k_right, k_enter};
    term::select_grid(c.console, {"speed", "timestamp"}, k_roles, {.title = "Roles:", .keys = &keys});
    // The grid is replaced by the title and one row per name with its choice, names padded so the
    // choices line up.
    EXPECT_EQ(screen_of(c), "Roles:\n  speed      Sensor\n  timestamp  None (ignore)\n");
}

TEST(GridKeys, EmptyRowsAskNothingAndNoChoicesIsAnError) {
    CapturedTerminal c = tty();
    // No rows returns an empty list without drawing anything, not even a title, while no choices
    // is refused with invalid_argument.
    EXPECT_EQ(term::select_grid(c.console, {}, k_roles), Positions{});
    EXPECT_EQ(c.text(), "");
    EXPECT_THROW(term::select_grid(c.console, {"a"}, {}), std::invalid_argument);
}

}  // namespace
