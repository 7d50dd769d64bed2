/*
 * Tests for the field-role questions: whether a CSV has a units row, which role each column plays,
 * and the GPU question from sim_questions. Each test feeds typed answers through a Session, then
 * checks the returned value and the exact text printed. A column with a conventional one-letter
 * prefix is settled without asking, unless the sidecar records a role for it or, for the action
 * prefix, actions are not offered. Any other column is asked in one grid that starts on its
 * recorded role, or on None. Running out of input in any picker ends in exits::Abort.
 */
#include "tarvo_cli/platform/field_roles.hpp"

#include <gtest/gtest.h>

#include "exits/exits.hpp"

#include "support/term_capture.hpp"
#include "tarvo_cli/platform/sim_questions.hpp"

namespace {

namespace roles = tarvo_cli::platform::field_roles;
using Json = pytext::ordered_json;
using Roles = roles::FieldRoles;

// The user's answers as input lines; what was printed in s.out().
struct Session : tarvo_test::CapturedStandardStreams {
    // Input defaults to empty, so a Session built with no answers leaves any picker that is
    // reached with nothing to read.
    explicit Session(std::string input = {}) : CapturedStandardStreams(std::move(input), {.width = 100}) {}
};

// The choices line printed when Action is offered; a numeric answer such as "2" or "5" picks by
// these numbers.
const char* k_choices_with_action = "  choices: 1) None (ignore)  2) Sensor  3) Replica  4) Action  5) Datetime\n";

// Only the JSON boolean true makes Yes the starting option; the text "true" and the number 1 still
// start on No.
TEST(PromptHasUnits, OffersTheEarlierAnswerFirstOnlyWhenItWasTheBooleanTrue) {
    struct Case {
        Json sidecar;
        const char* first;
    };
    const Case cases[] = {
        {Json::object(), "No"},          {{{"has_units", true}}, "Yes"}, {{{"has_units", false}}, "No"},
        {{{"has_units", "true"}}, "No"}, {{{"has_units", 1}}, "No"},
    };
    for (const Case& c : cases) {
        // An empty line accepts the starting option, so the result is true exactly when Yes was
        // listed first.
        Session s("\n");
        EXPECT_EQ(roles::prompt_has_units(c.sidecar), std::string(c.first) == "Yes") << c.sidecar;
        EXPECT_TRUE(s.out().starts_with("Does this CSV have a units row?\n  1) " + std::string(c.first) + "\n"))
            << s.out();
    }
    // Answering with the option's text picks Yes even though the picker starts on No.
    Session s("Yes\n");
    EXPECT_TRUE(roles::prompt_has_units(Json::object()));
}

TEST(PrefixRole, OnlyTheBeginningInAnyLetterCase) {
    // A role needs one of the letters s, r or a, in either case, followed by an underscore. "s_"
    // with nothing after it still counts, while a suffix, a bare letter, a hyphen or another
    // letter does not.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"S_Speed", "Sensor"},    {"s_", "Sensor"},          {"r_valve", "Replica"}, {"R_x", "Replica"},
        {"A_Throttle", "Action"}, {"speed_s", std::nullopt}, {"s", std::nullopt},    {"", std::nullopt},
        {"x_a", std::nullopt},    {"s-temp", std::nullopt},
    };
    for (const auto& [column, role] : cases) EXPECT_EQ(roles::_prefix_role(column), role) << column;
}

TEST(ExistingRole, ReplicasFirstThenSensorsActionsAndTheDatetimeColumn) {
    const Json sidecar{{"sensor_variables", {"temp", "flow"}},
                       {"replica_variables", {"flow"}},
                       {"action_variables", {"valve"}},
                       {"datetime_column", "time"}};
    // "flow" is listed as both sensor and replica and comes out as Replica. The lookup is
    // case-sensitive, so "Temp" finds nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"flow", "Replica"},  {"temp", "Sensor"},     {"valve", "Action"},
        {"time", "Datetime"}, {"Temp", std::nullopt}, {"other", std::nullopt},
    };
    for (const auto& [column, role] : cases) EXPECT_EQ(roles::_existing_role(column, sidecar), role) << column;
    EXPECT_EQ(roles::_existing_role("temp", Json::object()), std::nullopt);
    // Null lists and a null datetime column count the same as absent keys.
    EXPECT_EQ(roles::_existing_role("temp", Json{{"sensor_variables", nullptr}, {"datetime_column", nullptr}}),
              std::nullopt);
}

TEST(AssignFieldRoles, ConventionalColumnsAreSettledWithoutAGrid) {
    Session s;
    const auto result = roles::assign_field_roles({"S_Speed", "r_valve", "A_Throttle"}, Json::object(), true);
    // Read from these expectations, Roles holds sensors, actions, the datetime column and
    // replicas, in that order. A replica column also appears among the sensors.
    EXPECT_EQ(result, (Roles{{"S_Speed", "r_valve"}, {"A_Throttle"}, std::nullopt, {"r_valve"}}));
    EXPECT_EQ(s.out(), "3 variables auto-assigned roles, excluded from selection\n");
}

TEST(AssignFieldRoles, OtherColumnsAreAskedTogetherStartingOnNone) {
    // Three answers by number: 2 is Sensor, 5 is Datetime and 3 is Replica.
    Session s("2\n5\n3\n");
    const auto result = roles::assign_field_roles({"speed_s", "time", "pressure"}, Json::object(), true);
    EXPECT_EQ(s.out(), std::string("Choose a role for each column:\n") + k_choices_with_action +
                           "speed_s [None (ignore)]: 2\ntime [None (ignore)]: 5\npressure [None (ignore)]: 3\n");
    EXPECT_EQ(result, (Roles{{"speed_s", "pressure"}, {}, "time", {"pressure"}}));
}

TEST(AssignFieldRoles, ResultsFollowTheColumnOrderWhateverWasAskedFirst) {
    // Only valve and mode are asked, since the other two have prefixes. "Action" picks by text,
    // and the blank line leaves mode on None, so mode appears nowhere in the result.
    Session s("Action\n\n");
    const auto result = roles::assign_field_roles({"valve", "s_temp", "r_flow", "mode"}, Json::object(), true);
    EXPECT_EQ(s.out(), std::string("2 variables auto-assigned roles, excluded from selection\n") +
                           "Choose a role for each column:\n" + k_choices_with_action +
                           "valve [None (ignore)]: Action\nmode [None (ignore)]: \n");
    EXPECT_EQ(result, (Roles{{"s_temp", "r_flow"}, {"valve"}, std::nullopt, {"r_flow"}}));
}

TEST(AssignFieldRoles, WithoutActionsAnActionPrefixIsAskedAndActionIsNotOffered) {
    Session s("\n\n");
    const Json sidecar{{"action_variables", {"valve"}}};
    // The third argument turns actions off. The a_ prefix is then not settled, the recorded action
    // for valve is not offered as a start, and Datetime becomes choice 4.
    const auto result = roles::assign_field_roles({"a_throttle", "valve"}, sidecar, false);
    EXPECT_EQ(s.out(),
              "Choose a role for each column:\n"
              "  choices: 1) None (ignore)  2) Sensor  3) Replica  4) Datetime\n"
              "a_throttle [None (ignore)]: \nvalve [None (ignore)]: \n");
    EXPECT_EQ(result, (Roles{}));
}

TEST(AssignFieldRoles, ARecordedRoleIsWhereTheGridStartsNeverSettledSilently) {
    Session s("\n\n\n");
    const Json sidecar{{"sensor_variables", {"flow"}},
                       {"replica_variables", {"flow"}},
                       {"action_variables", {"s_temp"}},
                       {"datetime_column", "time"}};
    // s_temp has a recorded role, so its prefix does not settle it silently. Blank answers keep
    // every recorded role, so the result mirrors the sidecar, with flow as Replica (and so also a
    // sensor).
    const auto result = roles::assign_field_roles({"s_temp", "flow", "time"}, sidecar, true);
    EXPECT_EQ(s.out(), std::string("Choose a role for each column:\n") + k_choices_with_action +
                           "s_temp [Action]: \nflow [Replica]: \ntime [Datetime]: \n");
    EXPECT_EQ(result, (Roles{{"flow"}, {"s_temp"}, "time", {"flow"}}));
}

TEST(AssignFieldRoles, NoColumnsAskNothing) {
    Session s;
    EXPECT_EQ(roles::assign_field_roles({}, Json::object(), true), Roles{});
    EXPECT_EQ(s.out(), "");
}

TEST(PromptGpu, StartsOnFalseAndIsTrueOnlyForTrue) {
    // Option 1 is False and 2 is True; "True" also picks by text.
    const std::pair<const char*, bool> cases[] = {{"\n", false}, {"1\n", false}, {"2\n", true}, {"True\n", true}};
    for (const auto& [answer, gpu] : cases) {
        Session s(answer);
        EXPECT_EQ(tarvo_cli::platform::sim_questions::prompt_gpu(), gpu) << answer;
        EXPECT_TRUE(s.out().starts_with("Enable GPU acceleration?\n  1) False\n  2) True\n")) << s.out();
    }
}

// Empty input means end of input, which each picker turns into exits::Abort rather than a default.
TEST(Questions, LeavingAPickerEndsTheCommandUnchanged) {
    Session s("");
    EXPECT_THROW(tarvo_cli::platform::sim_questions::prompt_gpu(), exits::Abort);
    EXPECT_THROW(roles::prompt_has_units(Json::object()), exits::Abort);
    EXPECT_THROW(roles::assign_field_roles({"speed"}, Json::object(), true), exits::Abort);
}

}  // namespace
