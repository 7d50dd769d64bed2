/*
 * Tests the scenario flow. simulator_label and condition_label turn records into text,
 * ask_condition and ask_conditions question a console for one condition or for a list, and publish
 * and edit run the whole builder against the fake platform. Answers come one per line through
 * CapturedTerminal or captured standard input, so each answer string scripts the questions in the
 * order they are asked.
 */
#include "tarvo_cli/flows/scenario.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "exits/exits.hpp"
#include "fakes/fake_platform.hpp"
#include "support/term_capture.hpp"

namespace {

using tarvo_api::contract::records::Simulator;
using tarvo_cli::flows::scenario::simulator_label;

// An empty name, an id missing from the list and an empty list all fall back to the id itself, and
// an empty id gives "".
TEST(SimulatorLabel, NamesTheSimulatorOrFallsBackToItsId) {
    const std::vector<Simulator> sims{{.id = "s-1", .name = "cartpole"}, {.id = "s-2", .name = ""}};
    const struct {
        const char* id;
        const char* label;
    } cases[] = {{"s-1", "cartpole"}, {"s-2", "s-2"}, {"gone", "gone"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(simulator_label(c.id, sims), c.label) << c.id;
    EXPECT_EQ(simulator_label("s-1", {}), "s-1");
}

}  // namespace

namespace {

using tarvo_cli::flows::scenario::ask_condition;
using tarvo_cli::flows::scenario::ask_conditions;
using tarvo_cli::flows::scenario::condition_label;
using Json = pytext::ordered_json;

// Only "variable" with "value", or with both "min" and "max", gets a short label. Numbers keep
// their JSON form, so 3 stays 3 and 2.0 stays 2.0. Anything else, including a range with only
// "min", is shown as JSON text with a space after each comma and colon.
TEST(ConditionLabel, NamesAVariableAndWhatItTakes) {
    const struct {
        const char* condition;
        const char* label;
    } cases[] = {
        {R"({"variable": "speed", "value": 3.5})", "speed = 3.5"},
        {R"({"variable": "speed", "value": 3})", "speed = 3"},
        {R"({"variable": "speed", "min": 1, "max": 2.0})", "speed from 1 to 2.0"},
        {R"({"variable": "speed", "min": 1})", R"({"variable": "speed", "min": 1})"},
        {R"({"cluster": 4, "bounds": {"x": [1, 2]}})", R"({"cluster": 4, "bounds": {"x": [1, 2]}})"},
        {R"("free text")", R"("free text")"},
    };
    for (const auto& c : cases) EXPECT_EQ(condition_label(Json::parse(c.condition)), c.label) << c.condition;
}

// Answers come in order: variable, kind (by number or by its text), then a value, or a minimum and
// a maximum. The variable is trimmed. In the third case 5 is the minimum, 1 is refused as a
// maximum and 7.25 is taken. With no current value, Enter on the value gives 0.
TEST(AskCondition, AValueOrARangeStartingFromWhatItHolds) {
    const struct {
        const char* current;
        const char* answers;
        const char* condition;
    } cases[] = {
        {"null", "speed\n1\n3.5\n", R"({"variable": "speed", "value": 3.5})"},
        {"null", "  speed  \nA range of values\n-1\n2\n", R"({"variable": "speed", "min": -1, "max": 2})"},
        // A maximum below the minimum is asked again.
        {"null", "x\n2\n5\n1\n7.25\n", R"({"variable": "x", "min": 5, "max": 7.25})"},
        // Enter keeps the variable, the kind and the numbers.
        {R"({"variable": "x", "min": 1, "max": 2})", "\n\n\n\n", R"({"variable": "x", "min": 1, "max": 2})"},
        {R"({"variable": "x", "value": 0.5})", "\n\n\n", R"({"variable": "x", "value": 0.5})"},
        // A blank variable is asked again.
        {"null", " \ny\n1\n\n", R"({"variable": "y", "value": 0})"},
    };
    for (const auto& c : cases) {
        tarvo_test::CapturedTerminal terminal({.is_terminal = false, .color = false, .width = 80}, c.answers);
        EXPECT_EQ(ask_condition(terminal.console, Json::parse(c.current)), Json::parse(c.condition))
            << c.answers << terminal.text();
    }
}

// The held cluster condition has no variable, so it is listed as raw JSON. The change picks item
// 2, keeps its variable and kind with two Enters and sets 5. The removal drops item 1, and the
// added condition stays at the end.
TEST(AskConditions, AddsChangesAndRemovesUntilFinished) {
    const Json held = Json::parse(R"([{"cluster": 4}, {"variable": "x", "value": 1}])");
    const std::string answers =
        "Add a condition\nspeed\n1\n2\n"  // add speed = 2
        "Change a condition\n2\n\n\n5\n"  // x = 5
        "Remove a condition\n1\n"         // the cluster's condition goes
        "Done\n";
    tarvo_test::CapturedTerminal terminal({.is_terminal = false, .color = false, .width = 80}, answers);
    EXPECT_EQ(ask_conditions(terminal.console, held, "Done"),
              Json::parse(R"([{"variable": "x", "value": 5}, {"variable": "speed", "value": 2}])"))
        << terminal.text();
    EXPECT_THAT(terminal.text(), testing::HasSubstr("Conditions:\n  {\"cluster\": 4}\n  x = 1\n"));
}

TEST(AskConditions, TheEndOfInputGivesUp) {
    // Input ends while the new condition is being asked for, and Abort is thrown instead of
    // looping on empty answers.
    tarvo_test::CapturedTerminal terminal({.is_terminal = false, .color = false, .width = 80}, "Add a condition\n");
    EXPECT_THROW(ask_conditions(terminal.console, Json::array(), "Done"), exits::Abort);
}

// The builder and the editor against the fake platform, answered through standard input.
class ScenarioQuestions : public testing::Test {
protected:
    // The platform must be started before SignedInHome is built from it, so m_home is emplaced
    // here.
    void SetUp() override {
        platform.start();
        m_home.emplace(platform);
    }

    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"],
        "organizations": [{"uuid": "org-1", "name": "Acme"}],
        "projects": [{"id": "p-1", "name": "Robots", "organizationId": "org-1"}],
        "simulators": [{"id": "s-1", "name": "cartpole", "organizationId": "org-1"},
                       {"id": "s-2", "name": "[b]lift", "organizationId": "org-1"}],
        "scenarios": [{"id": "sc-1", "name": "Windy", "simulatorId": "s-gone", "projectId": "p-1",
                       "organizationId": "org-1", "conditions": [{"variable": "wind", "value": 3}]}]})")};

private:
    std::optional<tarvo_fakes::SignedInHome> m_home;
};

// The answers are name Calm, simulator 2 ([b]lift, id s-2), one fixed condition wind = 0, then
// publish. The brackets appear in the output as written, so the simulator name is not read as
// console markup.
TEST_F(ScenarioQuestions, PublishAsksNameSimulatorAndConditions) {
    const tarvo_test::CapturedStandardStreams streams(
        "Calm\n2\nAdd a condition\nwind\nA fixed value\n0\nPublish the scenario\n");
    const auto scenario = tarvo_cli::flows::scenario::publish("org-1", "p-1");
    EXPECT_EQ(scenario.name, "Calm");
    EXPECT_EQ(scenario.simulatorId, "s-2");
    EXPECT_EQ(platform.calls("projects.scenarios.create").at(0).fields,
              Json::parse(R"({"name": "Calm", "simulatorId": "s-2",
                              "conditions": [{"variable": "wind", "value": 0}]})"));
    EXPECT_THAT(streams.out(), testing::HasSubstr("[b]lift (uuid: s-2)"));
}

// sc-1 names s-gone, which the organization no longer has. Two Enters keep the name and that
// simulator, offered as "Keep s-gone", and the update sends all three fields unchanged.
TEST_F(ScenarioQuestions, EditStartsFromTheScenarioAndKeepsASimulatorThatIsGone) {
    const tarvo_test::CapturedStandardStreams streams("\n\nSave the scenario\n");
    tarvo_cli::flows::scenario::edit("org-1", "p-1", "sc-1");
    EXPECT_EQ(platform.calls("projects.scenarios.update").at(0).fields,
              Json::parse(R"({"name": "Windy", "simulatorId": "s-gone",
                              "conditions": [{"variable": "wind", "value": 3}]})"));
    EXPECT_THAT(streams.out(), testing::HasSubstr("Keep s-gone"));
}

// With no simulators the flow fails before printing or asking anything, and no scenario is
// created.
TEST_F(ScenarioQuestions, AnOrganizationWithoutSimulatorsAsksNothing) {
    platform.update([](Json& state) { state["simulators"] = Json::array(); });
    const tarvo_test::CapturedStandardStreams streams;
    EXPECT_THROW(tarvo_cli::flows::scenario::publish("org-1", "p-1"), exits::Failure);
    EXPECT_EQ(streams.out(), "");
    EXPECT_TRUE(platform.calls("projects.scenarios.create").empty());
}

}  // namespace
