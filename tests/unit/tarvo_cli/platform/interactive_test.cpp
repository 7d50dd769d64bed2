/*
 * Tests of the interactive pickers, with the terminal's standard output pointed at an
 * ostringstream and its input at an istringstream. select_one returns the chosen text,
 * select_index its position, select_many the chosen texts, and select_field_roles a map from
 * column to role. An answer may be a number or an option's text, and an empty line takes the
 * starting option. Running out of input throws exits::Abort, and an empty option list throws
 * std::invalid_argument.
 */
#include "tarvo_cli/platform/interactive.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "exits/exits.hpp"
#include "term/terminal.hpp"

namespace {

namespace interactive = tarvo_cli::platform::interactive;

// The module's pickers print on standard output; this points it at strings.
struct Session {
    std::ostringstream out;
    std::istringstream in;
    // Declared after out and in, so both streams exist before the redirect is built and outlive it
    // when the Session is destroyed.
    term::Terminal::Redirect redirect;
    explicit Session(std::string input)
        : in(std::move(input)), redirect(term::Terminal::standard_output(), out, in, {.width = 80}) {}
};

const std::vector<std::string> k_roles{"None (ignore)", "Sensor", "Replica", "Action", "Datetime"};

TEST(SelectOne, ReturnsTheChosenTextAndStartsOnTheFirst) {
    // Both calls read from one input: the first takes the blank line and so its first option, the
    // second reads "2". The prompt line echoes each answer.
    Session s("\n2\n");
    EXPECT_EQ(interactive::select_one({"No", "Yes"}, "Does this CSV have a units row?"), "No");
    EXPECT_EQ(interactive::select_one({"False", "True"}, "Enable GPU acceleration?"), "True");
    EXPECT_EQ(s.out.str(),
              "Does this CSV have a units row?\n  1) No\n  2) Yes\nChoose 1-2 [1]: \n"
              "Enable GPU acceleration?\n  1) False\n  2) True\nChoose 1-2 [1]: 2\n");
}

TEST(SelectOne, TheTitleIsShownAsGiven) {
    Session s("1\n");
    interactive::select_one({"Create a new version", "Cancel"},
                            "A dataset named 'x [1]' is already staged on this node:");
    // Brackets and quotes in the title are printed unchanged on the first line.
    EXPECT_EQ(s.out.str().substr(0, s.out.str().find('\n')), "A dataset named 'x [1]' is already staged on this node:");
}

TEST(SelectOne, NoAnswerAbortsAndNoOptionsIsAnError) {
    Session s("");
    // With no input the first call aborts. The empty option list is refused with invalid_argument,
    // which the second call checks.
    EXPECT_THROW(interactive::select_one({"a"}, "t"), exits::Abort);
    EXPECT_THROW(interactive::select_one({}, "t"), std::invalid_argument);
}

TEST(SelectIndex, OptionsThatReadAlikeAreToldApartByPosition) {
    const std::vector<std::string> alike{"sales · aggregate · 4 clusters", "sales · aggregate · 4 clusters"};
    const struct {
        const char* answer;
        std::size_t position;
    } cases[] = {{"2\n", 1}, {"1\n", 0}, {"\n", 0}, {"sales · aggregate · 4 clusters\n", 0}};
    for (const auto& c : cases) {
        Session s(c.answer);
        EXPECT_EQ(interactive::select_index(alike, "Select a clustering:"), c.position) << c.answer;
    }
    // A fresh Session with empty input, so the first select_index call hits end of input.
    Session none("");
    EXPECT_THROW(interactive::select_index(alike, "t"), exits::Abort);
    EXPECT_THROW(interactive::select_index({}, "t"), std::invalid_argument);
}

TEST(SelectMany, ReturnsTheChosenTextsInOptionOrder) {
    // "3, 1" picks two options by number in any order, and the result comes back in option order.
    // The second call reads the blank line and so picks none.
    Session s("3, 1\n\n");
    const std::vector<std::string> sims{"a (uuid: 1)", "b (uuid: 2)", "c (uuid: 3) [cluster of a]"};
    EXPECT_EQ(interactive::select_many(sims, "Select the sims to assign (space to toggle, enter to confirm):"),
              (std::vector<std::string>{"a (uuid: 1)", "c (uuid: 3) [cluster of a]"}));
    EXPECT_TRUE(interactive::select_many(sims, "again").empty());
}

TEST(SelectFieldRoles, MapsEveryColumnToItsRole) {
    Session s("Sensor\n\n5\n");
    const auto roles = interactive::select_field_roles({"speed", "mode", "time"}, k_roles,
                                                       {{"speed", "None (ignore)"}, {"mode", "Replica"}}, {"Datetime"});
    EXPECT_EQ(roles,
              (std::map<std::string, std::string>{{"speed", "Sensor"}, {"mode", "Replica"}, {"time", "Datetime"}}));
    EXPECT_EQ(s.out.str(),
              "Choose a role for each column:\n"
              "  choices: 1) None (ignore)  2) Sensor  3) Replica  4) Action  5) Datetime\n"
              "speed [None (ignore)]: Sensor\n"
              "mode [Replica]: \n"
              "time [None (ignore)]: 5\n");
}

TEST(SelectFieldRoles, ARoleNotOfferedStartsOnTheFirstAndUniqueRolesStayUnique) {
    // a_throttle's default Action is not offered, so its blank answer gives the first option. The
    // fourth argument lists roles only one column may take, so t2's second "Datetime" is refused
    // with a message and t2 is asked again, answering 2 (Sensor).
    Session s("\nDatetime\nDatetime\n2\n");
    const std::vector<std::string> without_action{"None (ignore)", "Sensor", "Replica", "Datetime"};
    const auto roles = interactive::select_field_roles({"a_throttle", "t1", "t2"}, without_action,
                                                       {{"a_throttle", "Action"}}, {"Datetime"});
    EXPECT_EQ(roles.at("a_throttle"), "None (ignore)");
    EXPECT_EQ(roles.at("t1"), "Datetime");
    EXPECT_EQ(roles.at("t2"), "Sensor");
    EXPECT_NE(s.out.str().find("Datetime is already taken by t1."), std::string::npos);
}

TEST(SelectFieldRoles, NoColumnsShowsNothing) {
    Session s("");
    // No columns print no header and read no input.
    EXPECT_TRUE(interactive::select_field_roles({}, k_roles, {}, {"Datetime"}).empty());
    EXPECT_EQ(s.out.str(), "");
}

}  // namespace
